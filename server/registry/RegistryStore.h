#pragma once
// The registry and its file: loads "cadastro.txt" at start, saves it in the background after
// registrations (from a snapshot, one save at a time; requests that come meanwhile fold into the
// next one) and once more, at once, at shutdown. A registry that did not load is never written.
//
// A save could only write a registration seconds after its player heard of it (a million rows
// take that long), so the row's line goes at once to "cadastro.txt.journal" beside the file
// (RegistryJournal.h), and the answer waits until it is on the disk. The load takes back the
// journal's rows that the file lacks; a save that lands drops the lines its snapshot held. A
// crash thus loses no registration that was answered.
//
// The file never grows past what the load reads (maxFileBytes): near that size registrations
// are refused, and a save that would pass it is not written.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/ServerPort.h"
#include "server/base/Worker.h"
#include "server/log/EventLog.h"
#include "server/registry/Registry.h"
#include "server/registry/RegistryFile.h"
#include "server/registry/RegistryJournal.h"

namespace kv {

class TRegistryStore {
 public:
  // saver writes the file, journal the journal's lines (each one at a time, in order).
  TRegistryStore(TRegistry& cad, TServerPort& port, TEventLog& events, std::string path,
                 TWorker& saver, TWorker& journal);
  TRegistryStore(const TRegistryStore&) = delete;
  TRegistryStore& operator=(const TRegistryStore&) = delete;

  // The largest file Load reads: far above any real registry, it only stops a file that is
  // not one from filling the memory.
  std::size_t maxFileBytes = std::size_t{2} << 30;

  const std::string& Path() const { return path_; }
  std::string JournalPath() const { return path_ + ".journal"; }
  bool Loaded() const { return loaded_; }
  // Removes what earlier runs left of their saves (temporary files of our own naming beside the
  // file), reads the file (creating it with the header alone when missing), then takes back the
  // journal's rows. Throws KvError when the file is not a regular file, is larger than
  // maxFileBytes or does not start with the header line; the registry is then left as it was
  // and never saved.
  void Load();
  // A save in the background; coalesced with one that is already running.
  void RequestSave();
  // A save now, on this thread, after any background one has landed. Throws KvError; the old
  // file stays when the write fails.
  void SaveNow();
  bool SaveRunning() const { return running_; }
  // Whether the last SaveNow tried to write the file and could not (the old file stays), or,
  // when the file was missing at start and could not be created, whether nothing could be.
  bool FinalSaveFailed() const { return finalSaveFailed_; }

  // Whether a new row would be kept: false after a load that failed (nothing is written then),
  // and while both the last save and the last journal line failed (the folder cannot be written,
  // say); a save that lands makes it true again. The console hears once of each change; a
  // registration is refused meanwhile, since its player would be told of a row that is lost.
  bool KeepsNewRows();

  // Whether a new row with a nickname of nickBytes still leaves the file loadable, with room for
  // the rows' cells to grow (a hash for a plain password, an address, a place). The operator
  // hears once when it no longer does.
  bool RoomForRow(std::size_t nickBytes);
  // The line of a registration to the journal. settle is called once the line is on the disk,
  // lines in the order they came; a registration adds its row there and answers its player.
  // rowIn: the row is in the registry already (nothing to wait for then but the disk). A
  // failure is a console note (once, until a line gets through again), settle is called all the
  // same, and the row reaches the disk with the next save.
  void Journal(const TPlayerRow& row, std::function<void()> settle, bool rowIn = false);
  // The file's size as last written or read, with the rows appended since.
  std::size_t SizeEstimate() const { return sizeEstimate_; }

  // The address of each row's last successful log-in. Unlike the Ip cell (which leaving
  // clears) it stays, and it outlives a restart: the final save writes it beside the file
  // ("cadastro.txt.addresses", one "nick,address" line per row), and Load reads it back.
  void NoteLogIn(int row, const std::string& address) { lastLogIn_[row] = address; }
  // Whether address is where row last logged in successfully.
  bool LastLogInFrom(int row, std::string_view address) const {
    const auto it = lastLogIn_.find(row);
    return it != lastLogIn_.end() && it->second == address;
  }
  std::string AddressesPath() const { return path_ + ".addresses"; }

 private:
  void StartSave();
  void FinishSave(const TRegistrySave& save, std::uint64_t journalAt, std::size_t appendedAt);
  std::string NotLoadedText() const;
  void RemoveStaleTemporaries();
  // Whether a new file can be made beside the file, as every save and the journal need.
  void CheckFolder();
  void TakeBackJournal();
  // The journal's lines posted before line upTo are in the file now.
  void TrimJournal(std::uint64_t upTo);
  void JournalOutcome(const std::string& failure);
  void LoadAddresses();
  void SaveAddresses();

  TRegistry& cad_;
  TServerPort& port_;
  TEventLog& events_;
  std::string path_;
  TWorker& saver_;
  bool loaded_ = false;
  bool running_ = false;
  bool wanted_ = false;
  bool finalSaveFailed_ = false;
  bool loadFailed_ = false;      // the last Load threw
  bool createFailed_ = false;    // ... because the missing file could not be created
  bool saveFailing_ = false;     // the last save, or the check of the folder at the load, failed
  bool journalFailing_ = false;  // the last journal line, or the same check, failed
  bool unkeptTold_ = false;      // the console heard that registrations are refused
  std::string unkeptWhy_;        // the last failure that keeps rows from the disk
  TWorker& journalWorker_;
  // Touched on the journal's worker only, through the jobs posted there.
  std::shared_ptr<TRegistryJournal> journal_;
  std::uint64_t journalSeq_ = 1;      // the number of the next line
  std::uint64_t journalSettled_ = 1;  // lines below have their rows in the registry
  std::size_t appended_ = 0;          // bytes of the rows appended since the start
  std::size_t sizeEstimate_ = 0;
  bool limitTold_ = false;
  bool journalFailureTold_ = false;
  std::unordered_map<int, std::string> lastLogIn_;  // row -> address
  // A save's answer comes back only while this store lives.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// The line of a row in the file (and the journal): a comma, columns 1..8 each followed by a
// comma, CR LF.
std::string RegistryLine(const TPlayerRow& row);

}  // namespace kv
