#include "server/registry/RegistryStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "protocol/wire/Wire.h"
#include "server/base/AtomicFile.h"

namespace kv {

namespace {

// The most a row's line can take beside its nickname: a hash, an address, the numbers.
constexpr std::size_t kRowLineReserve = 192;

// Whether name is "<base>.tmp." and eight letters or digits: the name WriteFileAtomic gives its
// temporary files.
bool OurTemporaryName(const std::string& name, const std::string& base) {
  const std::string prefix = base + ".tmp.";
  if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The journal's rows as the reader hands them: cells Nick..Mc joined by commas.
class TJournalRows final : public TRegistryLoader {
 public:
  void Header(TRegistryRow) override {}
  char* Row(std::size_t size) override {
    rows.emplace_back(size, '\0');
    return rows.back().data();
  }
  std::vector<std::string> rows;
};

}  // namespace

std::string RegistryLine(const TPlayerRow& row) {
  std::string line;
  line.reserve(row.nick.size() + row.senha.size() + row.ip.size() + 40);
  for (const std::string* cell :
       {&row.nick, &row.senha, &row.ip, &row.pontos, &row.px, &row.py, &row.mc}) {
    line += ',';
    line += *cell;
  }
  line += ',' + std::to_string(row.jg) + ",\r\n";
  return line;
}

TRegistryStore::TRegistryStore(TRegistry& cad, TServerPort& port, TEventLog& events,
                               std::string path, TWorker& saver, TWorker& journal)
    : cad_(cad),
      port_(port),
      events_(events),
      path_(std::move(path)),
      saver_(saver),
      journalWorker_(journal),
      journal_(std::make_shared<TRegistryJournal>(JournalPath())) {}

std::string TRegistryStore::NotLoadedText() const {
  return path_ + " was not loaded, so it is not written over";
}

void TRegistryStore::Load() {
  loaded_ = false;
  loadFailed_ = true;  // until the end below
  createFailed_ = false;
  // Lines still on their way land first; the journal is read afresh below.
  journalWorker_.WaitIdle();
  journal_ = std::make_shared<TRegistryJournal>(JournalPath());
  journalSeq_ = journalSettled_ = 1;
  RemoveStaleTemporaries();
  const std::string notHeader =
      path_ + ": the first line is not \"" +
      std::string(kRegistryHeaderLine.substr(0, kRegistryHeaderLine.size() - 2)) +
      "\", so it is not loaded and not written over";
  TRegistryLoad load;
  TRegistryReader reader(load);
  bool empty = true;
  std::size_t bytes = 0;
  const bool found = ReadFileInPieces(path_, maxFileBytes, [&](std::string_view piece) {
    empty = false;
    bytes += piece.size();
    reader.Feed(piece);
    // Any other first line would be read as the header and its player lost at the next save;
    // a file that is no registry is not read to its end.
    if (reader.FirstLineDone() && !reader.FirstLineIsHeader()) throw KvError(notHeader);
  });
  if (!found) {
    try {
      WriteFileAtomic(path_, kRegistryHeaderLine, kModeOwnerOnly);
    } catch (const std::exception& e) {
      createFailed_ = true;
      unkeptWhy_ = e.what();
      throw;
    }
  } else {
    CheckFolder();
  }
  // An empty file holds nobody: it gets the header, so that the next save starts with it.
  if (empty) {
    reader.Feed(kRegistryHeaderLine);
    bytes = kRegistryHeaderLine.size();
  }
  reader.Finish();
  if (!reader.FirstLineIsHeader()) throw KvError(notHeader);
  cad_.Assign(std::move(load));
  loaded_ = true;
  loadFailed_ = false;
  sizeEstimate_ = bytes;
  appended_ = 0;
  TakeBackJournal();
  LoadAddresses();
  // The pieces read and the blocks' spare room go back to the system, not to a later peak.
  ::malloc_trim(0);
}

void TRegistryStore::CheckFolder() {
  // A file that reads but whose folder takes no new file would lose every registration: the
  // saves and the journal both need one.
  saveFailing_ = journalFailing_ = false;
  try {
    CheckReplaceable(path_);
  } catch (const std::exception& e) {
    saveFailing_ = journalFailing_ = true;
    unkeptWhy_ = e.what();
  }
}

bool TRegistryStore::KeepsNewRows() {
  const bool keeps = !loadFailed_ && !(saveFailing_ && journalFailing_);
  if (!keeps && !unkeptTold_) {
    unkeptTold_ = true;
    events_.Note("registrations are refused while " + BaseName(path_) + " cannot be kept: " +
                 (loadFailed_ && !createFailed_ ? NotLoadedText() : unkeptWhy_));
  }
  return keeps;
}

void TRegistryStore::RemoveStaleTemporaries() {
  // Only one server runs in a folder (the port is its lock), so at start such a file is what a
  // save that was killed left behind. Only regular files of ours, never what a link leads to.
  const std::string dir = DirName(path_);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const std::string base = BaseName(path_);
  const std::string mapBase = "mapa.tbl", seatsBase = "lugares.txt";
  std::vector<std::string> removed;
  std::size_t bytes = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!OurTemporaryName(name, base) && !OurTemporaryName(name, mapBase) &&
        !OurTemporaryName(name, seatsBase))
      continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) continue;
    if (::unlinkat(::dirfd(d), name.c_str(), 0) == 0) {
      removed.push_back(name);
      bytes += static_cast<std::size_t>(st.st_size);
    }
  }
  ::closedir(d);
  if (removed.empty()) return;
  std::string text = "removed " + std::to_string(removed.size()) +
                     (removed.size() == 1 ? " temporary file" : " temporary files") +
                     " left by an earlier run (" + std::to_string(bytes) + " bytes):";
  for (std::size_t i = 0; i < removed.size() && i < 8; ++i) text += " " + removed[i];
  if (removed.size() > 8) text += " ...";
  events_.Note(text);
}

void TRegistryStore::TakeBackJournal() {
  std::optional<std::string> text;
  try {
    text = ReadFileUpTo(JournalPath(), maxFileBytes);
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
    return;
  }
  if (!text) return;
  // A line cut short by a crash was never answered.
  const std::size_t end = text->rfind('\n');
  const std::string_view whole =
      end == std::string::npos ? std::string_view() : std::string_view(*text).substr(0, end + 1);
  TJournalRows rows;
  TRegistryReader reader(rows);
  reader.Feed(kRegistryHeaderLine);
  if (!whole.empty()) reader.Feed(whole);  // a journal cut before its first line ends holds none
  reader.Finish();
  int taken = 0;
  for (const std::string& cells : rows.rows) {
    TPlayerRow p;
    std::string_view rest = cells;
    for (std::string* cell : {&p.nick, &p.senha, &p.ip, &p.pontos, &p.px, &p.py, &p.mc}) {
      const std::size_t comma = rest.find(',');
      *cell = std::string(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    // The empty nickname is a nickname like any other: its registration is taken back too.
    if (cad_.FindNick(UpperAscii(p.nick)) != 0) continue;
    sizeEstimate_ += RegistryLine(p).size();
    cad_.AppendRow(p);
    ++taken;
  }
  try {
    if (taken == 0) {
      // Everything in it is in the file already.
      ::unlink(JournalPath().c_str());
      return;
    }
    // The lines stay until a save holds their rows; a piece of a line goes now, so that the next
    // line starts on its own.
    if (whole.size() != text->size()) WriteFileAtomic(JournalPath(), whole, kModeOwnerOnly);
    journal_->Adopt(std::string(whole));
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
  events_.Note(BaseName(JournalPath()) + ": " + std::to_string(taken) +
               (taken == 1 ? " registration" : " registrations") + " taken back");
  RequestSave();
}

void TRegistryStore::Journal(const TPlayerRow& row, std::function<void()> settle, bool rowIn) {
  const std::string line = RegistryLine(row);
  appended_ += line.size();
  sizeEstimate_ += line.size();
  if (!loaded_) {
    // Nothing is saved either: a journal would stand beside a file that never takes its lines.
    if (settle) settle();
    return;
  }
  const std::uint64_t seq = journalSeq_++;
  // A row already in the registry belongs to the next snapshot, unless lines before it are still
  // on their way: then it waits for them.
  if (rowIn && journalSettled_ == seq) journalSettled_ = seq + 1;
  auto failure = std::make_shared<std::string>();
  journalWorker_.Post(
      [journal = journal_, seq, line, failure] { *failure = journal->Append(seq, line); },
      [this, alive = std::weak_ptr<char>(alive_), seq, failure, settle = std::move(settle)] {
        if (alive.expired()) return;
        JournalOutcome(*failure);
        // Lines come back in their order: every one up to this has its row now, or needs none.
        journalSettled_ = std::max(journalSettled_, seq + 1);
        if (settle) settle();
      });
}

void TRegistryStore::JournalOutcome(const std::string& failure) {
  journalFailing_ = !failure.empty();
  if (failure.empty()) {
    journalFailureTold_ = false;
    return;
  }
  unkeptWhy_ = failure;
  if (journalFailureTold_) return;
  journalFailureTold_ = true;
  // A note, not an error: the registration goes on, and the next save still writes it.
  events_.Note(failure + "; registrations reach the disk with the next save only");
}

void TRegistryStore::TrimJournal(std::uint64_t upTo) {
  auto failure = std::make_shared<std::string>();
  journalWorker_.Post([journal = journal_, upTo, failure] { *failure = journal->Trim(upTo); },
                      [this, alive = std::weak_ptr<char>(alive_), failure] {
                        if (alive.expired() || failure->empty()) return;
                        events_.Note(*failure + "; its lines are in " + BaseName(path_) +
                                     " and a start skips them");
                      });
}

bool TRegistryStore::RoomForRow(std::size_t nickBytes) {
  // Cells that grow in place (a plain password's hash, an address) need room too: a share of
  // the limit stays free for them.
  const std::size_t reserve = maxFileBytes / 64;
  const std::size_t need = nickBytes + kRowLineReserve;
  if (sizeEstimate_ + need + reserve <= maxFileBytes) return true;
  if (!limitTold_) {
    limitTold_ = true;
    events_.Note(BaseName(path_) + " is near " + std::to_string(maxFileBytes) +
                 " bytes, the most a start reads back: registrations are refused from now on, "
                 "and every row is kept");
  }
  return false;
}

void TRegistryStore::RequestSave() {
  wanted_ = true;
  if (!running_) StartSave();
}

void TRegistryStore::StartSave() {
  wanted_ = false;
  if (!loaded_) {
    ReportFailure(port_, NotLoadedText());
    return;
  }
  running_ = true;
  auto job = std::make_shared<TRegistrySave>();
  job->rows = cad_.Snapshot();
  job->path = path_;
  job->maxBytes = maxFileBytes;
  // The rows of the journal's settled lines are in this snapshot.
  const std::uint64_t journalAt = journalSettled_;
  const std::size_t appendedAt = appended_;
  saver_.Post([job] { job->Run(); },
              [this, job, journalAt, appendedAt, alive = std::weak_ptr<char>(alive_)] {
                if (alive.expired()) return;
                running_ = false;
                FinishSave(*job, journalAt, appendedAt);
                if (!job->error.empty()) ReportFailure(port_, job->error);
                if (wanted_) StartSave();
              });
}

void TRegistryStore::SaveNow() {
  if (!loaded_) {
    // A file that could not even be created holds none of this run's work.
    finalSaveFailed_ = createFailed_;
    throw KvError(NotLoadedText());
  }
  // Registrations whose lines are on their way get their rows first; then a background save
  // still running must land before this one, never after it.
  journalWorker_.WaitIdle();
  saver_.WaitIdle();
  TRegistrySave save;
  save.rows = cad_.Snapshot();
  save.path = path_;
  save.maxBytes = maxFileBytes;
  save.Run();
  // Says "cadastro.txt saved: N players, M ms" once the new file is in place.
  FinishSave(save, journalSettled_, appended_);
  finalSaveFailed_ = !save.error.empty();
  if (finalSaveFailed_) throw KvError(save.error);
  SaveAddresses();
  // The journal goes with the lines the file now holds.
  journalWorker_.WaitIdle();
}

void TRegistryStore::LoadAddresses() {
  lastLogIn_.clear();
  std::optional<std::string> text;
  try {
    text = ReadFileUpTo(AddressesPath(), std::size_t{256} << 20);
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
    return;
  }
  if (!text) return;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) break;  // cut short: the rest is not trusted
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    const std::size_t comma = line.rfind(',');
    if (comma == std::string_view::npos) continue;
    const std::string_view address = line.substr(comma + 1);
    if (address.empty() || address.size() > 15 ||
        address.find_first_not_of("0123456789.") != std::string_view::npos)
      continue;
    if (const int row = cad_.FindNick(UpperAscii(line.substr(0, comma))); row > 0)
      lastLogIn_[row] = std::string(address);
  }
}

void TRegistryStore::SaveAddresses() {
  std::string text;
  for (const auto& [row, address] : lastLogIn_)
    if (row < cad_.RowCount()) text += cad_.Cell(colNick, row) + "," + address + "\r\n";
  try {
    if (text.empty())
      ::unlink(AddressesPath().c_str());
    else
      WriteFileAtomic(AddressesPath(), text, kModeOwnerOnly);
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
}

void TRegistryStore::FinishSave(const TRegistrySave& save, std::uint64_t journalAt,
                                std::size_t appendedAt) {
  if (!save.error.empty()) {  // a failed save leaves the grid as it was
    saveFailing_ = true;
    unkeptWhy_ = save.error;
    return;
  }
  if (saveFailing_ && unkeptTold_) {
    unkeptTold_ = false;
    events_.Note(BaseName(path_) + " is written again: registrations are taken");
  }
  saveFailing_ = journalFailing_ = false;
  sizeEstimate_ = save.bytes + (appended_ - appendedAt);
  TrimJournal(journalAt);
  events_.Saved(save.rows.players, save.elapsedMs);
}

}  // namespace kv
