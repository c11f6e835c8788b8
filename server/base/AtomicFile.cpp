/*
 * Gives the server bounded reads and crash-safe replacement of files; each failure is thrown by
 * Fail as KvError naming the path and the system's reason. Reads go through OpenRegular, which
 * refuses anything but a regular file, then either ReadUpTo, which stops at a byte limit, or the
 * loop of ReadFileInPieces, which throws once the limit is passed. Writes resolve a chain of links
 * with FollowLinks, fill a fresh temporary file from CreateTemporary beside that target, set its
 * mode, flush it, close it and rename it over the target. After the temporary file exists, every
 * failure removes it, so the old file stays whole.
 */
#include "server/base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "protocol/wire/Wire.h"

namespace kv {

// "a/b/c.txt" gives "c.txt", a path without '/' comes back whole, and "a/" gives "".
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a/b" gives "a", "/x" gives "/" because the slash is at 0, and "x" gives ".".
std::string DirName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ErrnoText(int err) {
  char buf[256];
  // GNU strerror_r may return a static text instead of filling buf; the XSI one fills buf.
  const auto r = ::strerror_r(err, buf, sizeof buf);
  // Which strerror_r the library declares is told by its return type at compile time, so both
  // variants build.
  if constexpr (std::is_same_v<std::remove_const_t<decltype(r)>, char*>) {
    return r ? std::string(r) : "error " + std::to_string(err);
  } else {
    return r == 0 ? std::string(buf) : "error " + std::to_string(err);
  }
}

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw KvError(what + " \"" + path + "\": " + ErrnoText(err));
}

[[noreturn]] void TooLarge(const std::string& path, std::size_t maxBytes) {
  throw KvError("\"" + path + "\" is larger than " + std::to_string(maxBytes) +
                " bytes, so it is neither read nor written over");
}

[[noreturn]] void NotRegular(const std::string& path) {
  throw KvError("\"" + path + "\" is not a regular file, so it is neither read nor written over");
}

std::string DirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links at path ends in (path itself when it is no link). The end
// need not exist yet.
std::string FollowLinks(std::string path) {
  // After 40 hops the chain is taken as a loop and fails with ELOOP.
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      // A missing end is returned as it is, so a first write, or a link that points nowhere yet,
      // creates the file the chain names.
      if (errno == ENOENT) return path;
      Fail("Cannot inspect", path, errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    if (hops >= 40) Fail("Cannot follow", path, ELOOP);
    // A link's st_size is the length of its target; when it reports 0, 256 bytes are tried.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) Fail("Cannot follow", path, errno);
    target.resize(static_cast<std::size_t>(n));
    // A relative target counts from the link's folder: the link "/d/a" leading to "b" gives
    // "/d/b".
    path = !target.empty() && target[0] == '/' ? target : DirOf(path) + "/" + target;
  }
}

std::string RandomSuffix() {
  // Each thread seeds its own generator once, so no lock is needed.
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static constexpr char kDigits[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s(8, 'x');
  // Eight symbols out of 62 per name.
  for (char& c : s) c = kDigits[gen() % (sizeof kDigits - 1)];
  return s;
}

// A new, empty temporary file beside target: never an existing file and never a link.
int CreateTemporary(const std::string& target, std::string& tmp) {
  for (int tries = 0;; ++tries) {
    tmp = target + ".tmp." + RandomSuffix();
    // O_EXCL and O_NOFOLLOW refuse an existing file or link under the chosen name; 0600 holds
    // until fchmod sets the final mode.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A taken name is retried up to 16 more times; any other error throws at once.
    if (errno != EEXIST || tries >= 16) Fail("Cannot create", tmp, errno);
  }
}

// Opens path for reading without blocking on a FIFO; throws unless it is a regular file.
int OpenRegular(const std::string& path) {
  // O_NONBLOCK makes the open of a FIFO without a writer return at once, so the type check below
  // can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    Fail("Cannot open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    Fail("Cannot inspect", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    NotRegular(path);
  }
  return fd;
}

// Reads at most maxBytes; more is left unread.
std::string ReadUpTo(int fd, const std::string& path, std::size_t maxBytes) {
  std::string out;
  char buf[65536];
  while (out.size() < maxBytes) {
    // With maxBytes 100000 the reads ask for 65536 and then 34464 bytes.
    const std::size_t want = std::min(sizeof buf, maxBytes - out.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      // The descriptor is closed here because the caller never sees it after a throw.
      Fail("Cannot read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

void WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned newMode) {
  // The first call hands over bytes and the second ends the file; empty bytes end it at once and
  // leave an empty file.
  bool given = false;
  WriteFileAtomicFrom(
      path,
      [&]() -> std::string_view {
        if (given) return {};
        given = true;
        return bytes;
      },
      newMode);
}

void WriteFileAtomicFrom(const std::string& path, const std::function<std::string_view()>& next,
                         unsigned newMode) {
  const std::string target = FollowLinks(path);
  // The result keeps the mode of the file it replaces; a first file gets newMode.
  struct stat old {};
  const bool keep = ::lstat(target.c_str(), &old) == 0;
  // A folder or device at the target throws before any temporary file is made.
  if (keep && !S_ISREG(old.st_mode)) NotRegular(target);
  std::string tmp;
  const int fd = CreateTemporary(target, tmp);
  try {
    // A throw from next or from a write lands in the catch below, which closes and removes the
    // temporary file.
    for (std::string_view bytes = next(); !bytes.empty(); bytes = next()) {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
          if (errno == EINTR) continue;
          Fail("Cannot write", tmp, errno);
        }
        done += static_cast<std::size_t>(n);
      }
    }
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  // 07777 keeps the permission bits together with setuid, setgid and sticky.
  if (::fchmod(fd, keep ? (old.st_mode & 07777) : static_cast<mode_t>(newMode)) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    Fail("Cannot set the mode of", tmp, err);
  }
  // The data reaches the disk before the rename, so a crash never leaves the new name with partial
  // content.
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
  // The temporary file lies in the target's folder, so the rename replaces it in one step.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    Fail("Cannot replace", target, err);
  }
  // The rename itself reaches the disk only with its folder.
  const int dir = ::open(DirOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The file is already replaced, so a folder that cannot be opened or flushed is not reported.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void CheckReplaceable(const std::string& path) {
  std::string tmp;
  const int fd = CreateTemporary(FollowLinks(path), tmp);
  ::close(fd);
  ::unlink(tmp.c_str());
}

// A longer file is cut at maxBytes without an error, and an empty file gives "" rather than
// nullopt.
std::optional<std::string> ReadFileUpTo(const std::string& path, std::size_t maxBytes) {
  const int fd = OpenRegular(path);
  if (fd < 0) return std::nullopt;
  std::string out = ReadUpTo(fd, path, maxBytes);
  ::close(fd);
  return out;
}

bool ReadFileInPieces(const std::string& path, std::size_t maxBytes,
                      const std::function<void(std::string_view)>& piece) {
  const int fd = OpenRegular(path);
  if (fd < 0) return false;
  struct stat st {};
  // When fstat fails this check is skipped, and the running total below still stops an oversized
  // file.
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    TooLarge(path, maxBytes);
  }
  // One 1 MiB buffer is reused for every read, so each view handed to piece holds only until piece
  // returns.
  std::vector<char> buf(std::size_t{1} << 20);
  std::size_t total = 0;
  try {
    for (;;) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("Cannot read", path, errno);
      }
      if (n == 0) break;
      total += static_cast<std::size_t>(n);
      // The read that crosses maxBytes is never handed to piece, though the pieces before it were.
      if (total > maxBytes) TooLarge(path, maxBytes);
      piece(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return true;
}

}  // namespace kv
