#pragma once
// Rooms with no sockets and no files, for the seating rules, and a server that drives them: every
// datagram they send is recorded in order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "server/Server.h"
#include "tests/server/BattleFixture.h"
#include "tests/server/RecordingPort.h"

namespace kv {

using test::TRecordingPort;
using test::TSent;

inline TServerSetup SeatingSetup() {
  TServerSetup setup;
  setup.exeDir = "/nonexistent/";
  setup.seed = 12345;
  return setup;
}

class SeatingFixture : public ::testing::Test {
 protected:
  // A registered player as the registry would hold it; marker ">" is online.
  int AddPlayer(const std::string& nick, const std::string& ip, const std::string& marker = ">",
                const std::string& jg = "0") {
    const int row = cad.AppendRow();
    const char* cells[] = {"", "", "pw", "", "0", "300", "300", "15", "0"};
    for (int c = 0; c < TRegistry::kColumns; ++c) cad.SetCell(c, row, cells[c]);
    cad.SetCell(colMarker, row, marker);
    cad.SetCell(colNick, row, nick);
    cad.SetCell(colIp, row, ip);
    cad.SetCell(colJg, row, jg);
    return row;
  }
  // The dispatcher's join: the nick as typed and the sender's address.
  void Join(int row) {
    seating.JoinPlayer(row, std::string(cad.Nick(row)), std::string(cad.Ip(row)));
  }
  std::string Jg(int row) const { return cad.Cell(colJg, row); }

  TRecordingPort port;
  TRooms rooms{SeatingSetup()};
  TServer srv{port, rooms};
  TRegistry& cad = rooms.cad;
  TBattle& battle = rooms.battle;
  TSeating& seating = rooms.seating;
};

}  // namespace kv
