// Scaffolding: replaced by the real piece.
#include "Server.h"
#include "Wire.h"
namespace kv {
void TServer::LoadRegistry() {}
void TServer::SaveRegistry() {}
int TServer::CheckLogin(std::string_view, std::string_view) { return 0; }
int TServer::RegisterPlayer(std::string_view, std::string_view, const std::string&) { return 0; }
}  // namespace kv
