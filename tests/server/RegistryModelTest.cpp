// The registry against a plain one, a vector of rows and a hash map of nicknames, driven side by
// side through long random runs of appends, rewrites, look-ups, snapshots, saves and loads. Every
// row of both is compared now and then and at the end, and every row of a snapshot when it is let
// go; the plain one is slow and obviously right, the real one is compact, shared and indexed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/wire/Wire.h"
#include "server/registry/Registry.h"
#include "server/registry/RegistryFile.h"

namespace kv::test {
namespace {

using TRow = TRegistry::TRow;

class TPlainRegistry {
 public:
  std::vector<TRow> rows{RegistryHeader()};

  int Find(const std::string& upperNick) const {
    const auto it = first_.find(upperNick);
    return it == first_.end() ? 0 : it->second;
  }
  void Append(const TRow& row) {
    rows.push_back(row);
    first_.emplace(UpperAscii(row[colNick]), static_cast<int>(rows.size()) - 1);
  }
  void Set(int row, int col, const std::string& value) {
    if (col != colNick || row == 0) {
      rows[row][col] = value;
      return;
    }
    const std::string was = UpperAscii(rows[row][colNick]);
    rows[row][colNick] = value;
    Reindex(was);
    Reindex(UpperAscii(value));
  }
  std::vector<int> Online() const {
    std::vector<int> online;
    for (int r = 1; r < static_cast<int>(rows.size()); ++r)
      if (!rows[r][colMarker].empty()) online.push_back(r);
    return online;
  }
  // Cells Nick..Mc joined by commas, as a snapshot gives them.
  static std::string Cells(const TRow& row) {
    std::string cells = row[colNick];
    for (int col = colSenha; col <= colMc; ++col) cells.append(",").append(row[col]);
    return cells;
  }
  std::string FileText() const {
    std::string text;
    for (const TRow& row : rows) {
      for (int col = colNick; col <= colJg; ++col) text.append(",").append(row[col]);
      text.append(",\r\n");
    }
    return text;
  }
  // What loading that file gives: every player offline and out of the game.
  void Loaded() {
    for (std::size_t r = 1; r < rows.size(); ++r) {
      rows[r][colMarker] = "";
      rows[r][colJg] = "0";
    }
  }

 private:
  void Reindex(const std::string& upper) {
    first_.erase(upper);
    for (int r = 1; r < static_cast<int>(rows.size()); ++r)
      if (UpperAscii(rows[r][colNick]) == upper) {
        first_.emplace(upper, r);
        return;
      }
  }
  std::unordered_map<std::string, int> first_;
};

// One run: a seed decides every step.
class TRun {
 public:
  explicit TRun(unsigned seed) : gen_(seed) {}

  // rows appended and loaded from their file first, then steps of every kind.
  void Go(int rows, int steps) {
    while (cad_.RowCount() <= rows && !::testing::Test::HasFatalFailure()) Append();
    Load();
    for (step_ = 0; step_ < steps && !::testing::Test::HasFatalFailure(); ++step_) {
      const unsigned what = Below(200);
      if (what < 30) {
        Append();
      } else if (what < 130) {
        Rewrite();
      } else if (what < 170) {
        LookUp();
      } else if (what < 190) {
        SnapshotStep();
      } else if (what < 199) {
        Save();
      } else {
        Load();
      }
      if (step_ % 1000 == 0) CompareAll();
    }
    while (!snapshots_.empty() && !::testing::Test::HasFatalFailure()) LetGo(0);
    CompareAll();
  }

 private:
  // A snapshot and what it must read: the header, then per player row its cells and Jg.
  struct TTaken {
    TRegistry::TSnapshot snapshot;
    TRow header;
    std::vector<std::pair<std::string, std::string>> rows;
  };

  unsigned Below(unsigned n) { return static_cast<unsigned>(gen_() % n); }
  int AnyRow() { return 1 + static_cast<int>(Below(static_cast<unsigned>(cad_.RowCount() - 1))); }
  std::string Where() const { return "at step " + std::to_string(step_); }

  // Few distinct nicknames in mixed case, so that many rows share one.
  std::string Nick() {
    std::string nick = "n" + std::to_string(Below(400));
    if (Below(2)) nick[0] = 'N';
    if (Below(50) == 0) nick += "\xE9";
    return nick;
  }
  // Short cells mostly; now and then a long one, so that rewritten blocks get compacted, an
  // empty one, or one that could never be read back.
  std::string Text() {
    switch (Below(20)) {
      case 0:
        return "";
      case 1:
        return std::string(150 + Below(300), static_cast<char>('a' + Below(26)));
      case 2:
        return "bad" + std::string(1, ",\r\n"[Below(3)]) + "x";
      default:
        return std::to_string(gen_() % 100000);
    }
  }
  TMarker AnyMarker() { return static_cast<TMarker>(Below(3)); }
  int AnyJg() {
    return Below(30) == 0 ? (1 << 29) + static_cast<int>(Below(9)) : static_cast<int>(Below(12));
  }
  static bool Bad(const std::string& cell) { return cell.find_first_of(",\r\n") != cell.npos; }

  void Append() {
    TPlayerRow p;
    p.nick = Below(25) == 0 ? Text() : Nick();
    p.senha = Text();
    p.ip = "10.0." + std::to_string(Below(256)) + "." + std::to_string(Below(256));
    p.pontos = Text();
    p.px = std::to_string(Below(2048));
    p.py = std::to_string(Below(2048));
    p.mc = Text();
    p.marker = AnyMarker();
    p.jg = AnyJg() * (Below(8) == 0 ? -1 : 1);
    const bool refused = Bad(p.nick) || Bad(p.senha) || Bad(p.pontos) || Bad(p.mc) ||
                         p.jg > (1 << 29) - 1 || p.jg < -((1 << 29) - 1);
    if (refused) {
      EXPECT_THROW(cad_.AppendRow(p), KvError) << Where();
      return;
    }
    const int row = cad_.AppendRow(p);
    plain_.Append({std::string(MarkerText(p.marker)), p.nick, p.senha, p.ip, p.pontos, p.px, p.py,
                   p.mc, std::to_string(p.jg)});
    ASSERT_EQ(row, static_cast<int>(plain_.rows.size()) - 1) << Where();
  }

  void Rewrite() {
    const int row = AnyRow();
    switch (Below(5)) {
      case 0: {  // the typed setters
        const TMarker marker = AnyMarker();
        cad_.SetMarker(row, marker);
        plain_.Set(row, colMarker, std::string(MarkerText(marker)));
        const int jg = static_cast<int>(Below(600)) - 100;
        cad_.SetJg(row, jg);
        plain_.Set(row, colJg, std::to_string(jg));
        return;
      }
      case 1: {
        const std::string ip = Text();
        if (Bad(ip)) {
          EXPECT_THROW(cad_.SetIp(row, ip), KvError) << Where();
          return;
        }
        cad_.SetIp(row, ip);
        plain_.Set(row, colIp, ip);
        return;
      }
      case 2: {  // the marker and Jg as text
        const bool marker = Below(2);
        std::string value = marker ? std::string(">* x").substr(Below(4), 1)
                                   : std::to_string(static_cast<int>(Below(40)) - 5);
        if (value == " ") value.clear();
        if (!marker && Below(10) == 0) {
          EXPECT_THROW(cad_.SetCell(colJg, row, "1x"), KvError) << Where();
          return;
        }
        cad_.SetCell(marker ? colMarker : colJg, row, value);
        plain_.Set(row, marker ? colMarker : colJg,
                   marker ? std::string(value.empty()  ? ""
                                        : value == "*" ? "*"
                                                       : ">")
                          : value);
        return;
      }
      default: {
        // Renames are a third: each takes a nickname out of the index and puts one in.
        const int col = Below(3) == 0 ? colNick : colSenha + static_cast<int>(Below(6));
        const std::string value = col == colNick && Below(3) ? Nick() : Text();
        if (Bad(value)) {
          EXPECT_THROW(cad_.SetCell(col, row, value), KvError) << Where();
          return;
        }
        cad_.SetCell(col, row, value);
        plain_.Set(row, col, value);
      }
    }
  }

  void LookUp() {
    for (int k = 0; k < 4; ++k) {
      const std::string upper = UpperAscii(Nick());
      ASSERT_EQ(cad_.FindNick(upper), plain_.Find(upper)) << upper << ' ' << Where();
    }
    const int row = AnyRow();
    ASSERT_EQ(cad_.Row(row), plain_.rows[row]) << "row " << row << ' ' << Where();
    const TPlayerView v = cad_.Player(row);
    const TRow& want = plain_.rows[row];
    ASSERT_EQ((TRow{std::string(MarkerText(v.marker)), std::string(v.nick), std::string(v.senha),
                    std::string(v.ip), std::string(v.pontos), std::string(v.px), std::string(v.py),
                    std::string(v.mc), std::to_string(v.jg)}),
              want)
        << "row " << row << ' ' << Where();
  }

  void SnapshotStep() {
    if (snapshots_.size() < 3 && Below(2)) {
      TTaken& t = snapshots_.emplace_back(TTaken{cad_.Snapshot(), plain_.rows[0], {}});
      for (std::size_t r = 1; r < plain_.rows.size(); ++r)
        t.rows.emplace_back(TPlainRegistry::Cells(plain_.rows[r]), plain_.rows[r][colJg]);
    } else if (!snapshots_.empty()) {
      LetGo(Below(static_cast<unsigned>(snapshots_.size())));
    }
  }

  // A snapshot still reads every row as it was when taken.
  void LetGo(std::size_t i) {
    const TTaken& t = snapshots_[i];
    ASSERT_EQ(t.snapshot.players, static_cast<int>(t.rows.size())) << Where();
    ASSERT_EQ(t.snapshot.header, t.header) << Where();
    for (int row = 1; row <= t.snapshot.players; ++row) {
      const auto& [cells, jg] = t.rows[static_cast<std::size_t>(row - 1)];
      ASSERT_EQ(t.snapshot.Cells(row), cells) << "snapshot row " << row << ' ' << Where();
      ASSERT_EQ(std::to_string(t.snapshot.Jg(row)), jg) << "snapshot row " << row << ' ' << Where();
    }
    snapshots_.erase(snapshots_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void Save() { ASSERT_EQ(RegistryFileText(cad_.Snapshot()), plain_.FileText()) << Where(); }

  // The saved file read back in random pieces, into small mappings or large ones.
  void Load() {
    const std::string text = plain_.FileText();
    TRegistryLoad load(Below(2) ? 1 : std::size_t{4} << 20);
    TRegistryReader reader(load);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t n = 1 + Below(Below(2) ? 64 : 200000);
      reader.Feed(std::string_view(text).substr(at, n));
      at += n;
    }
    reader.Finish();
    ASSERT_TRUE(reader.FirstLineIsHeader()) << Where();
    cad_.Assign(std::move(load));
    plain_.Loaded();
    CompareAll();
  }

  void CompareAll() {
    ASSERT_EQ(cad_.RowCount(), static_cast<int>(plain_.rows.size())) << Where();
    for (int row = 0; row < cad_.RowCount(); ++row)
      ASSERT_EQ(cad_.Row(row), plain_.rows[row]) << "row " << row << ' ' << Where();
    ASSERT_EQ(cad_.OnlineRows(), plain_.Online()) << Where();
    for (int n = 0; n < 400; ++n) {
      const std::string upper = "N" + std::to_string(n);
      ASSERT_EQ(cad_.FindNick(upper), plain_.Find(upper)) << upper << ' ' << Where();
    }
  }

  std::mt19937 gen_;
  TRegistry cad_;
  TPlainRegistry plain_;
  std::vector<TTaken> snapshots_;
  int step_ = 0;
};

class RegistryModel : public ::testing::TestWithParam<unsigned> {};

TEST_P(RegistryModel, AgreesWithAPlainRegistryThroughALongRandomRun) {
  // About 2,400 rows at the end: three blocks, each shared with snapshots, rewritten,
  // compacted, saved and loaded again.
  TRun(GetParam()).Go(1500, 6000);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RegistryModel, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace kv::test
