// "cadastro.txt": one line per registry row, row 0 (the header) first, each line ending in CR LF:
//
//   ,Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,
//   ,ana,$argon2id$v=19$m=19456;t=2;p=1$<salt>$<hash>,192.168.0.37,0,912,1040,15,2,
//
// A comma ends each cell; column 0 (the marker) is never written, hence the leading comma.
// Senha holds the password's hash (PasswordHash.h); a plain one from an older file is hashed at
// the next save.
// Bytes are kept as they are (cp1252). On reading, CR LF, a lone CR and a lone LF each end a line.
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "RegistrySave.h"
#include "Server.h"
#include "Wire.h"

namespace kv {

namespace {

constexpr std::string_view kHeaderLine = ",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n";

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Each comma closes the cell collected since the previous one; text after the last comma is
// dropped, and cells past the ninth have nowhere to go.
TRegistry::TRow ParseLine(std::string_view line) {
  TRegistry::TRow row;
  std::size_t col = 0, start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ',') continue;
    if (col < row.size()) row[col] = std::string(line.substr(start, i - start));
    ++col;
    start = i + 1;
  }
  return row;
}

bool StorableText(std::string_view text) {
  return text.find_first_of(",\r\n") == std::string_view::npos;
}

}  // namespace

void TServer::LoadRegistry() {
  registryLoaded = false;
  std::optional<std::string> text = ReadFileUpTo(RegistryPath(), std::string::npos);
  if (!text) {
    WriteFileAtomic(RegistryPath(), kHeaderLine, kModeOwnerOnly);
    text = std::string(kHeaderLine);
  }
  std::vector<TRegistry::TRow> rows;
  for (std::string_view line : SplitLines(*text)) rows.push_back(ParseLine(line));
  // Nobody is online or in the game after a load, whatever a hand-edited line held in front of
  // its first comma or in Jg.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r][colMarker].clear();
    if (r > 0) rows[r][colJg].assign(1, '0');
  }
  Cad.Assign(std::move(rows));
  credentials.Clear();
  registryLoaded = true;
}

void TServer::SaveRegistry() {
  if (!registryLoaded)
    throw KvError(RegistryPath().append(" was not loaded, so it is not written over"));
  // A background save still running must land before this one, never after it.
  if (saver) saver->WaitIdle();
  TRegistrySave save;
  save.rows = SnapshotRows(Cad);
  save.path = RegistryPath();
  save.cost = pwCost;
  save.Run();
  // Says "cadastro.txt saved: N players, M ms" once the new file is in place.
  FinishSave(save);
  if (!save.error.empty()) throw KvError(save.error);
}

// The whole check at once, slow for a stored hash that this process has not verified yet. The
// dispatcher goes through LogIn instead, which hands that case to the checker.
int TServer::CheckLogin(std::string_view nick, std::string_view password) {
  const int row = Cad.FindNick(UpperAscii(nick));
  if (row == 0) return 0;
  const std::string upperPassword = UpperAscii(password);
  const std::string& field = Cad.Cell(colSenha, row);
  bool good = false;
  switch (credentials.Lookup(row, field, upperPassword)) {
    case TCredentialRecord::TVerdict::Good: good = true; break;
    case TCredentialRecord::TVerdict::Wrong: good = false; break;
    case TCredentialRecord::TVerdict::Unknown:
      good = PasswordMatches(field, upperPassword);
      if (IsPasswordHash(field)) credentials.Remember(row, field, upperPassword, good);
      break;
  }
  if (!good) return -1;
  Cad.SetCell(colMarker, row, ">");
  return row;
}

int TServer::RegisterPlayer(std::string_view nick, std::string_view password,
                            const std::string& address) {
  // The file has no quoting: such a row would load back with its cells shifted.
  if (!StorableText(nick) || !StorableText(password)) return 0;
  const std::string upperPassword = UpperAscii(password);
  std::string field = HashPassword(upperPassword, pwCost);
  const int row = RegisterHashed(nick, field, address);
  credentials.Remember(row, field, upperPassword, true);
  return row;
}

}  // namespace kv
