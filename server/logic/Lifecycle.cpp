// Start-up and shutdown of the server. "mapa.tbl" is 65536 bytes with no header; the server loads
// it and writes it back unchanged (a shorter file grows with zeros, a longer one is cut).
#include <algorithm>
#include <exception>

#include "AtomicFile.h"
#include "LocalAddress.h"
#include "Server.h"
#include "Wire.h"

namespace kv {

bool TServer::FormCreate() {
  ownAddress = LocalAddress();

  std::fill(mapTable.begin(), mapTable.end(), std::uint8_t{0});
  mapLoaded = false;
  try {
    if (const auto bytes = ReadFileUpTo(MapTablePath(), mapTable.size()))
      std::copy(bytes->begin(), bytes->end(), mapTable.begin());
    mapLoaded = true;
  } catch (const std::exception& e) {
    ReportFailure(e.what());
  }

  for (int n = 1; n <= kSlots; ++n) {
    TTank& t = tanks[n];
    t.present = 0;
    RandomGridPosition(t.x, t.y);
    t.throttle = 0;
    t.hullAngle = 0;
    t.turretAngle = 0;
    t.registryRow = 0;
    t.points = 0;
    t.ammo = 0;
  }

  try {
    LoadRegistry();
  } catch (const std::exception& e) {
    ReportFailure(e.what());
  }

  bullets.fill(TBullet{});
  for (TCrate& c : crates) RandomGridPosition(c.x, c.y);
  events.Started(ownAddress, kServerPort, exeDir);
  return registryLoaded;
}

void TServer::FormDestroy() {
  events.Stopping();
  if (!mapLoaded) {
    ReportFailure(MapTablePath().append(" could not be read at start-up, so it is not written over"));
  } else {
    try {
      WriteFileAtomic(MapTablePath(),
                      std::string_view(reinterpret_cast<const char*>(mapTable.data()), mapTable.size()));
    } catch (const std::exception& e) {
      ReportFailure(e.what());
    }
  }
  // A registry that never loaded would be written over the players' real file.
  if (!registryLoaded) {
    ReportFailure(RegistryPath().append(" was not loaded, so it is not written over"));
  } else {
    try {
      SaveRegistry();
    } catch (const std::exception& e) {
      ReportFailure(e.what());
    }
  }
}

}  // namespace kv
