/*
 * Walks the interface list from getifaddrs and keeps the dotted text of an up, non-loopback IPv4
 * address, falling back to loopback.
 */
#include "protocol/transport/LocalAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace kv {

std::string LocalAddress() {
  ifaddrs* list = nullptr;
  // A failed listing gives the empty string, with no list to free.
  if (getifaddrs(&list) != 0) return {};
  std::string result;
  bool loopbackSeen = false;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0) continue;
    if ((it->ifa_flags & IFF_LOOPBACK) != 0) {
      loopbackSeen = true;
      continue;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    // Each later match overwrites result, so the last matching interface in list order wins.
    if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr) result = text;
  }
  freeifaddrs(list);
  // The loopback text is used only when no other address was found.
  if (result.empty() && loopbackSeen) result = "127.0.0.1";
  return result;
}

}  // namespace kv
