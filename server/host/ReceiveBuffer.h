#pragma once
// The server's socket holds the answers to one liveness ping, which all arrive at once: every
// online player answers within the same few milliseconds, while the loop may be in a tick.
#include <string>

namespace kv {

// What the server asks of its socket's receive buffer: room for the answers of many hundreds
// of players (a small datagram takes about 1 KiB of it on Linux).
inline constexpr int kReceiveBufferWanted = 4 << 20;

// The console line when the system granted fewer bytes than asked; empty when it granted enough.
std::string ReceiveBufferNote(int granted);

}  // namespace kv
