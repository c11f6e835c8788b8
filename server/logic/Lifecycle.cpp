// Scaffolding: replaced by the real piece.
#include "Server.h"
#include "Wire.h"
namespace kv {
bool TServer::FormCreate() { return false; }
void TServer::FormDestroy() {}
}  // namespace kv
