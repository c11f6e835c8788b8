// Scaffolding: replaced by the real piece.
#include "Server.h"
#include "Wire.h"
namespace kv {
void TServer::Timer1Timer() {}
}  // namespace kv
