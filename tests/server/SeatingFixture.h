#pragma once
// A server with no sockets and no files, for the seating rules: every datagram it sends is
// recorded in order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Server.h"

namespace kv {

class TRecordingPort : public TServerPort {
 public:
  void SendDatagram(const std::string& host, std::string_view bytes) override {
    sent.emplace_back(host, std::string(bytes));
  }
  void ReportError(const std::string& text) override { errors.push_back(text); }

  // The messages that went to host, in order.
  std::vector<std::string> To(const std::string& host) const {
    std::vector<std::string> out;
    for (const auto& [h, bytes] : sent)
      if (h == host) out.push_back(bytes);
    return out;
  }

  std::vector<std::pair<std::string, std::string>> sent;
  std::vector<std::string> errors;
};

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
  TServer srv{port, SeatingSetup()};
  TRegistry& cad = srv.Cad();
  TBattle& battle = srv.Battle();
  TSeating& seating = srv.Seating();
};

}  // namespace kv
