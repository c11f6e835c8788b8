#pragma once
// The registry and its file: loads "cadastro.txt" at start, saves it in the background after
// registrations (from a snapshot, one save at a time; requests that come meanwhile fold into the
// next one) and once more, at once, at shutdown. A registry that did not load is never written.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "EventLog.h"
#include "Registry.h"
#include "RegistryFile.h"
#include "ServerPort.h"
#include "Worker.h"

namespace kv {

class TRegistryStore {
 public:
  TRegistryStore(TRegistry& cad, TServerPort& port, TEventLog& events, std::string path,
                 TWorker& saver);

  // The largest file Load reads: far above any real registry, it only stops a file that is
  // not one from filling the memory.
  std::size_t maxFileBytes = std::size_t{2} << 30;

  const std::string& Path() const { return path_; }
  bool Loaded() const { return loaded_; }
  // Reads the file (creating it with the header alone when missing). Throws KvError when it is
  // not a regular file, is larger than maxFileBytes or does not start with the header line; the
  // registry is then left as it was and never saved.
  void Load();
  // A save in the background; coalesced with one that is already running.
  void RequestSave();
  // A save now, on this thread, after any background one has landed. Throws KvError; the old
  // file stays when the write fails.
  void SaveNow();
  bool SaveRunning() const { return running_; }

 private:
  void StartSave();
  void FinishSave(const TRegistrySave& save);
  std::string NotLoadedText() const;

  TRegistry& cad_;
  TServerPort& port_;
  TEventLog& events_;
  std::string path_;
  TWorker& saver_;
  bool loaded_ = false;
  bool running_ = false;
  bool wanted_ = false;
  // A save's answer comes back only while this store lives.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace kv
