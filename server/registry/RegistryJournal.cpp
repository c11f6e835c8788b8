#include "server/registry/RegistryJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "server/base/AtomicFile.h"

namespace kv {

namespace {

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

void TRegistryJournal::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string TRegistryJournal::Failed(const char* what, int err) const {
  return std::string("cannot ") + what + " " + BaseName(path_) + ": " + ErrnoText(err);
}

void TRegistryJournal::Adopt(std::string lines) {
  Close();
  lines_.clear();
  if (!lines.empty()) lines_.emplace_back(0, std::move(lines));
}

std::string TRegistryJournal::Append(std::uint64_t seq, std::string_view line) {
  if (seq < trimmed_) return {};
  if (fd_ < 0) {
    // Never through a link, and never blocking on a FIFO put in its place.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                 0600);
    if (fd_ < 0) return Failed("open", errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      Close();
      return Failed("use", EINVAL);
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    if (size_ == 0) {
      // A new journal's name reaches the disk with its folder.
      const int dir = ::open(DirName(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
    }
  }
  const char* what = nullptr;
  int err = 0;
  if (!WriteAll(fd_, line)) {
    what = "write";
    err = errno;
  } else if (::fdatasync(fd_) != 0) {
    what = "flush";
    err = errno;
  }
  if (what) {
    // Whatever part of the line came through goes again: the next line starts on its own.
    [[maybe_unused]] const int r = ::ftruncate(fd_, static_cast<off_t>(size_));
    Close();
    return Failed(what, err);
  }
  size_ += line.size();
  lines_.emplace_back(seq, std::string(line));
  return {};
}

std::string TRegistryJournal::Trim(std::uint64_t upTo) {
  trimmed_ = std::max(trimmed_, upTo);
  const std::size_t before = lines_.size();
  while (!lines_.empty() && lines_.front().first < upTo) lines_.pop_front();
  if (lines_.size() == before) return {};
  Close();  // the next line goes to the file as it is after this
  if (lines_.empty()) {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return Failed("remove", errno);
    return {};
  }
  // Rows registered while the save ran stay for the next one.
  std::string rest;
  for (const auto& entry : lines_) rest += entry.second;
  try {
    WriteFileAtomic(path_, rest, kModeOwnerOnly);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace kv
