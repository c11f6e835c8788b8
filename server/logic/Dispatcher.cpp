// Scaffolding: replaced by the real piece.
#include "Server.h"
#include "Wire.h"
namespace kv {
void TServer::UDP1DataReceived(std::string_view, const std::string&) {}
}  // namespace kv
