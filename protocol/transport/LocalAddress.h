#pragma once
#include <string>

namespace kv {

// The machine's own IPv4 address as dotted text: the last address of an interface that is up
// and not loopback; "127.0.0.1" when loopback is all there is; empty when there is nothing.
std::string LocalAddress();

}  // namespace kv
