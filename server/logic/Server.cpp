#include "Server.h"

#include "Wire.h"

namespace kv {

TServer::TServer(TServerPort& p, std::string dir, std::uint32_t seed)
    : exeDir(std::move(dir)), port(p), rng(seed) {
  events.write = [this](const std::string& line) { port.Note(line); };
}

int TServer::Random(int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); }

void TServer::RandomGridPosition(std::int32_t& x, std::int32_t& y) {
  x = 400 + 8 * Random(156);
  y = 200 + 8 * Random(206);
}

bool TServer::SendToIp(const std::string& address, std::string_view message) {
  if (address.empty()) return false;
  port.SendDatagram(address, message);
  return true;
}

void TServer::SendToOnline(std::string_view message) {
  const std::vector<int>& online = Cad.OnlineRows();
  for (int row : online) SendToIp(Cad.Cell(colIp, row), message);
  onlineCount = static_cast<int>(online.size());
}

}  // namespace kv
