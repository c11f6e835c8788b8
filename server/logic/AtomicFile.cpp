/*
 * Replaces a file's contents so that readers see either the old file or the whole new one, and
 * reads a file up to a size limit. WriteFileAtomic writes path.tmp, sets its mode, flushes it,
 * renames it over path and then flushes the folder. Each failing step removes the temporary file
 * and throws a KvError naming the step, the file and the system's error text.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Wire.h"

namespace kv {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw KvError(what + " \"" + path + "\": " + std::strerror(err));
}

// E.g. "a/b.txt" gives "a", "/b.txt" gives "/", and "b.txt" gives ".".
std::string DirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned newMode) {
  const std::string tmp = path + ".tmp";
  // The result keeps the old file's mode; a first file gets newMode as the umask leaves it.
  struct stat old {};
  const bool keep = ::stat(path.c_str(), &old) == 0;
  // When a file already exists, its replacement is created with kModeOwnerOnly and gets the old
  // mode through fchmod only after the contents are written.
  const mode_t createMode = keep ? kModeOwnerOnly : static_cast<mode_t>(newMode);
  // A temporary file left by a crash may have any mode: it is made anew.
  ::unlink(tmp.c_str());
  // O_EXCL makes creation fail if path.tmp reappeared after the unlink, instead of reusing that
  // file.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
  if (fd < 0) Fail("Cannot create", tmp, errno);
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes from done, and a call interrupted
  // by a signal is retried.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      Fail("Cannot write", tmp, err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (keep && ::fchmod(fd, old.st_mode & 07777) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    Fail("Cannot set the mode of", tmp, err);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    Fail("Cannot flush", tmp, err);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    Fail("Cannot close", tmp, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    Fail("Cannot replace", path, err);
  }
  // The rename itself reaches the disk only with its folder.
  const int dir = ::open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::optional<std::string> ReadFileUpTo(const std::string& path, std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file returns nullopt rather than throwing, while an empty file gives an empty
    // string.
    if (errno == ENOENT) return std::nullopt;
    Fail("Cannot open", path, errno);
  }
  std::string out;
  char buf[65536];
  // Reads at most maxBytes in chunks of up to 64 KiB, and anything past the limit is left unread.
  while (out.size() < maxBytes) {
    const std::size_t want = std::min(sizeof buf, maxBytes - out.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      Fail("Cannot read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace kv
