// Scaffolding: replaced by the real piece.
#include "Server.h"
#include "Wire.h"
namespace kv {
void TServer::JoinPlayer(int, std::string_view, const std::string&) {}
void TServer::LeavePlayer(int) {}
void TServer::PutInSlot(int, int, std::string_view) {}
void TServer::RenumberQueue(int) {}
void TServer::Timer2Timer() {}
}  // namespace kv
