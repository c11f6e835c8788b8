// Scaffolding: replaced by the real piece.
#include "Server.h"
#include "Wire.h"
namespace kv {
void TServer::SetStep(int) {}
void TServer::SpawnBullet(int, int) {}
bool TServer::ApplyKey(std::string_view, int) { return false; }
}  // namespace kv
