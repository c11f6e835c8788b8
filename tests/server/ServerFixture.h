#pragma once
// A server over a temporary folder with a port that records what would have left it.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Server.h"

namespace kv::test {

struct TSent {
  std::string host, bytes;
  bool operator==(const TSent&) const = default;
};

inline void PrintTo(const TSent& s, std::ostream* os) { *os << s.host << " <- \"" << s.bytes << '"'; }

class TRecordingPort : public TServerPort {
 public:
  void SendDatagram(const std::string& host, std::string_view bytes) override {
    sent.push_back({host, std::string(bytes)});
  }
  void ReportError(const std::string& text) override { errors.push_back(text); }
  std::vector<TSent> sent;
  std::vector<std::string> errors;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline const std::string kHeader = ",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n";

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    dir = tmp.path().toStdString() + "/";
    server = std::make_unique<TServer>(port, dir, 1234u);
  }
  std::string Path(const char* name) const { return dir + name; }

  // Appends a player row as a log-in would have left it.
  int AddPlayer(const std::string& nick, const std::string& pw, const std::string& ip,
                const std::string& jg, const std::string& marker = "") {
    TRegistry& cad = server->Cad;
    const int row = cad.AppendRow();
    const TRegistry::TRow cells{marker, nick, pw, ip, "0", "300", "300", "15", jg};
    for (int c = 0; c < TRegistry::kColumns; ++c) cad.SetCell(c, row, cells[c]);
    return row;
  }

  QTemporaryDir tmp;
  std::string dir;
  TRecordingPort port;
  std::unique_ptr<TServer> server;
};

}  // namespace kv::test
