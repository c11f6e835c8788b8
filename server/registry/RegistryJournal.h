#pragma once
// "cadastro.txt.journal": the lines of registrations that no save has written yet, each as the
// registry file holds it (RegistryLine), flushed to the disk before its player hears of the row:
//
//   ,novo,$argon2id$v=19$m=19456;t=2;p=1$<salt>$<hash>,192.168.0.37,0,300,300,15,0,\r\n
//
// Flushing takes milliseconds, so the file is touched only on the journal's worker, in the order
// the store posts its work there. Each line carries the number it was posted with; a save that
// lands drops the lines posted before its snapshot was taken, whatever failed in between.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace kv {

class TRegistryJournal {
 public:
  explicit TRegistryJournal(std::string path) : path_(std::move(path)) {}
  ~TRegistryJournal() { Close(); }
  TRegistryJournal(const TRegistryJournal&) = delete;
  TRegistryJournal& operator=(const TRegistryJournal&) = delete;

  // What a start found in the file, whole lines only, numbered 0: dropped by the first trim.
  void Adopt(std::string lines);
  // Appends line, numbered seq, and flushes it to the disk. Returns what failed ("cannot write
  // cadastro.txt.journal: ..."), or nothing; a failed line is taken back out of the file. A line
  // numbered below a trim that came first is not written: the file holds its row already.
  std::string Append(std::uint64_t seq, std::string_view line);
  // Drops the lines numbered below upTo; the file goes when none is left. Returns what failed.
  std::string Trim(std::uint64_t upTo);

 private:
  void Close();
  std::string Failed(const char* what, int err) const;

  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;                                   // of the file, while it is open
  std::uint64_t trimmed_ = 0;                                // lines below are in the file
  std::deque<std::pair<std::uint64_t, std::string>> lines_;  // in the file, in its order
};

}  // namespace kv
