#include "RegistryStore.h"

#include <malloc.h>

#include "AtomicFile.h"
#include "Wire.h"

namespace kv {

TRegistryStore::TRegistryStore(TRegistry& cad, TServerPort& port, TEventLog& events,
                               std::string path, TWorker& saver)
    : cad_(cad), port_(port), events_(events), path_(std::move(path)), saver_(saver) {}

std::string TRegistryStore::NotLoadedText() const {
  return path_ + " was not loaded, so it is not written over";
}

void TRegistryStore::Load() {
  loaded_ = false;
  const std::string notHeader =
      path_ + ": the first line is not \"" +
      std::string(kRegistryHeaderLine.substr(0, kRegistryHeaderLine.size() - 2)) +
      "\", so it is not loaded and not written over";
  TRegistryLoad load;
  TRegistryReader reader(load);
  bool empty = true;
  const bool found = ReadFileInPieces(path_, maxFileBytes, [&](std::string_view piece) {
    empty = false;
    reader.Feed(piece);
    // Any other first line would be read as the header and its player lost at the next save;
    // a file that is no registry is not read to its end.
    if (reader.FirstLineDone() && !reader.FirstLineIsHeader()) throw KvError(notHeader);
  });
  if (!found) WriteFileAtomic(path_, kRegistryHeaderLine, kModeOwnerOnly);
  // An empty file holds nobody: it gets the header, so that the next save starts with it.
  if (empty) reader.Feed(kRegistryHeaderLine);
  reader.Finish();
  if (!reader.FirstLineIsHeader()) throw KvError(notHeader);
  cad_.Assign(std::move(load));
  loaded_ = true;
  // The pieces read and the blocks' spare room go back to the system, not to a later peak.
  ::malloc_trim(0);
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
  saver_.Post([job] { job->Run(); },
              [this, job, alive = std::weak_ptr<char>(alive_)] {
                if (alive.expired()) return;
                running_ = false;
                FinishSave(*job);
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
  save.Run();
  // Says "cadastro.txt saved: N players, M ms" once the new file is in place.
  FinishSave(save);
  if (!save.error.empty()) throw KvError(save.error);
}

void TRegistryStore::FinishSave(const TRegistrySave& save) {
  if (!save.error.empty()) return;  // a failed save leaves the grid as it was
  events_.Saved(save.rows.players, save.elapsedMs);
}

}  // namespace kv
