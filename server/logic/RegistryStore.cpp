#include "RegistryStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "AtomicFile.h"
#include "Wire.h"

namespace kv {

namespace {

// The most a row's line can take beside its nickname: a hash, an address, the numbers.
constexpr std::size_t kRowLineReserve = 192;

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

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

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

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
                               std::string path, TWorker& saver)
    : cad_(cad), port_(port), events_(events), path_(std::move(path)), saver_(saver) {}

TRegistryStore::~TRegistryStore() {
  CloseJournal();
}

std::string TRegistryStore::NotLoadedText() const {
  return path_ + " was not loaded, so it is not written over";
}

void TRegistryStore::Load() {
  loaded_ = false;
  CloseJournal();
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
  if (!found) WriteFileAtomic(path_, kRegistryHeaderLine, kModeOwnerOnly);
  // An empty file holds nobody: it gets the header, so that the next save starts with it.
  if (empty) {
    reader.Feed(kRegistryHeaderLine);
    bytes = kRegistryHeaderLine.size();
  }
  reader.Finish();
  if (!reader.FirstLineIsHeader()) throw KvError(notHeader);
  cad_.Assign(std::move(load));
  loaded_ = true;
  sizeEstimate_ = bytes;
  appended_ = 0;
  TakeBackJournal();
  LoadAddresses();
  // The pieces read and the blocks' spare room go back to the system, not to a later peak.
  ::malloc_trim(0);
}

void TRegistryStore::RemoveStaleTemporaries() {
  // Only one server runs in a folder (the port is its lock), so at start such a file is what a
  // save that was killed left behind. Only regular files of ours, never what a link leads to.
  const std::string dir = DirName(path_);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const std::string base = BaseName(path_);
  const std::string mapBase = "mapa.tbl";
  std::vector<std::string> removed;
  std::size_t bytes = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!OurTemporaryName(name, base) && !OurTemporaryName(name, mapBase)) continue;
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
  journalBytes_ = 0;
  std::optional<std::string> text;
  try {
    text = ReadFileUpTo(JournalPath(), maxFileBytes);
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
    return;
  }
  if (!text) return;
  journalBytes_ = text->size();
  // A line cut short by a crash was never confirmed to anybody.
  const std::size_t end = text->rfind('\n');
  const std::string_view whole =
      end == std::string::npos ? std::string_view() : std::string_view(*text).substr(0, end + 1);
  TJournalRows rows;
  TRegistryReader reader(rows);
  reader.Feed(kRegistryHeaderLine);
  reader.Feed(whole);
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
    if (p.nick.empty() || cad_.FindNick(UpperAscii(p.nick)) != 0) continue;
    sizeEstimate_ += RegistryLine(p).size();
    cad_.AppendRow(p);
    ++taken;
  }
  if (taken > 0) {
    events_.Note(BaseName(JournalPath()) + ": " + std::to_string(taken) +
                 (taken == 1 ? " registration" : " registrations") + " taken back");
    RequestSave();
  } else if (journalBytes_ > 0) {
    DropJournalHead(journalBytes_);  // everything in it is in the file already
  }
}

void TRegistryStore::CloseJournal() {
  if (journalFd_ >= 0) ::close(journalFd_);
  journalFd_ = -1;
}

void TRegistryStore::Journal(const TPlayerRow& row) {
  const std::string line = RegistryLine(row);
  appended_ += line.size();
  sizeEstimate_ += line.size();
  if (!loaded_) return;
  const auto fail = [&](const char* what) {
    const int err = errno;
    CloseJournal();
    if (journalFailureTold_) return;
    journalFailureTold_ = true;
    // A note, not an error: the registration goes on, and the next save still writes it.
    events_.Note(std::string("cannot ") + what + " " + BaseName(JournalPath()) + ": " +
                 ErrnoText(err) + "; registrations reach the disk with the next save only");
  };
  if (journalFd_ < 0) {
    journalFd_ = ::open(JournalPath().c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (journalFd_ < 0) return fail("open");
    struct stat st {};
    if (::fstat(journalFd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      errno = EINVAL;
      return fail("use");
    }
    journalBytes_ = static_cast<std::size_t>(st.st_size);
    // A new journal's name reaches the disk with its folder.
    const int dir = ::open(DirName(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  if (!WriteAll(journalFd_, line)) return fail("write");
  if (::fdatasync(journalFd_) != 0) return fail("flush");
  journalBytes_ += line.size();
  journalFailureTold_ = false;
}

void TRegistryStore::DropJournalHead(std::size_t upTo) {
  if (upTo == 0) return;
  std::optional<std::string> text;
  try {
    text = ReadFileUpTo(JournalPath(), maxFileBytes);
    if (!text) return;
    CloseJournal();
    if (text->size() <= upTo) {
      ::unlink(JournalPath().c_str());
      journalBytes_ = 0;
    } else {
      // Rows registered while the save ran stay for the next one.
      WriteFileAtomic(JournalPath(), std::string_view(*text).substr(upTo), kModeOwnerOnly);
      journalBytes_ = text->size() - upTo;
    }
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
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
  // The journal's lines so far are rows of this snapshot.
  const std::size_t journalAt = journalBytes_, appendedAt = appended_;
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
  if (!loaded_) throw KvError(NotLoadedText());
  // A background save still running must land before this one, never after it.
  saver_.WaitIdle();
  TRegistrySave save;
  save.rows = cad_.Snapshot();
  save.path = path_;
  save.maxBytes = maxFileBytes;
  save.Run();
  // Says "cadastro.txt saved: N players, M ms" once the new file is in place.
  FinishSave(save, journalBytes_, appended_);
  finalSaveFailed_ = !save.error.empty();
  if (finalSaveFailed_) throw KvError(save.error);
  SaveAddresses();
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

void TRegistryStore::FinishSave(const TRegistrySave& save, std::size_t journalAt,
                                std::size_t appendedAt) {
  if (!save.error.empty()) return;  // a failed save leaves the grid as it was
  sizeEstimate_ = save.bytes + (appended_ - appendedAt);
  DropJournalHead(journalAt);
  events_.Saved(save.rows.players, save.elapsedMs);
}

}  // namespace kv
