/*
 * Turns the receive buffer size the system granted into a console warning, or an empty string when
 * it reaches kReceiveBufferWanted (4194304 bytes).
 */
#include "server/host/ReceiveBuffer.h"

namespace kv {

std::string ReceiveBufferNote(int granted) {
  if (granted >= kReceiveBufferWanted) return {};
  const std::string wanted = std::to_string(kReceiveBufferWanted);
  return "srvKV: the UDP receive buffer is " + std::to_string(granted) + " bytes, less than the " +
         wanted + " asked for; answers to a ping may be lost. Raise the limit with: sysctl -w " +
         "net.core.rmem_max=" + wanted;
}

}  // namespace kv
