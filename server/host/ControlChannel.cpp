/*
 * Turns a path, with an optional symbolic link to it, into a listening Unix socket for operator
 * commands, and answers one command per connection. Open refuses paths that hold anything but a
 * socket or a link, and reports kBusy when a live server answers. Otherwise it removes stale
 * leftovers, binds under a umask so the socket is created with its mode, and hands the descriptor
 * to the QLocalServer. The inodes it records let the destructor remove only the files it made
 * itself.
 */
#include "server/host/ControlChannel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <cerrno>
#include <cstring>

#include "server/base/Text.h"

namespace kv::srv {

namespace {

// path as a socket address; false when it is too long for one.
bool Address(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL, so a path as long as sun_path is refused.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A server takes connections at path (through a link too).
bool Answers(const std::string& path) {
  sockaddr_un addr{};
  if (!Address(path, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // connect follows a symbolic link at path, so a link to a live socket counts as answering.
  const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return answered;
}

// Nothing at path, or a socket or a link there (which a server that is gone may have left);
// false with error when something else is there.
bool MayReplace(const std::string& path, std::string& error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISSOCK(st.st_mode) || S_ISLNK(st.st_mode)) return true;
  error = path + ": there is something else than a socket there";
  return false;
}

void RemoveIfSame(const std::string& path, unsigned long long inode) {
  struct stat st {};
  // Unlinks only while the file still has the recorded inode, so a socket or link that another
  // server has put there since is left alone.
  if (inode != 0 && ::lstat(path.c_str(), &st) == 0 && st.st_ino == inode) ::unlink(path.c_str());
}

}  // namespace

TControlChannel::~TControlChannel() {
  server_.close();
  RemoveIfSame(link_, linkInode_);
  RemoveIfSame(path_, inode_);
}

TControlChannel::TOpen TControlChannel::Open(const TPlace& place, std::string& error) {
  const std::string& path = place.path;
  sockaddr_un addr{};
  if (!Address(path, addr)) {
    error = path + ": the path is too long for a socket";
    return kFailed;
  }
  if (!MayReplace(path, error) || (!place.link.empty() && !MayReplace(place.link, error)))
    return kFailed;
  // A server reachable only through the link also gives kBusy; error names whichever of the two
  // answered first.
  for (const std::string& at : {path, place.link}) {
    if (!at.empty() && Answers(at)) {
      error = at;
      return kBusy;
    }
  }
  // Stale: their server is gone.
  ::unlink(path.c_str());
  if (!place.link.empty()) ::unlink(place.link.c_str());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return kFailed;
  }
  // Created with its mode from the start: a umask, since a socket takes no mode of its own.
  const mode_t old = ::umask(place.forGroup ? 0117 : 0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // errno is saved here because the calls that follow may replace it before the bind failure is
  // reported.
  const int bindErr = errno;
  ::umask(old);
  struct stat st {};
  if (bound != 0 || ::listen(fd, 8) != 0 || ::lstat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(bound != 0 ? bindErr : errno);
    ::close(fd);
    return kFailed;
  }
  struct stat linkSt {};
  if (!place.link.empty() && (::symlink(path.c_str(), place.link.c_str()) != 0 ||
                              ::lstat(place.link.c_str(), &linkSt) != 0)) {
    error = place.link + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return kFailed;
  }
  // listen with a descriptor adopts the socket already bound and listening here; on failure both
  // files made above are removed.
  if (!server_.listen(fd)) {
    error = path + ": " + server_.errorString().toStdString();
    ::close(fd);
    ::unlink(path.c_str());
    if (!place.link.empty()) ::unlink(place.link.c_str());
    return kFailed;
  }
  path_ = path;
  inode_ = st.st_ino;
  link_ = place.link;
  linkInode_ = place.link.empty() ? 0 : linkSt.st_ino;
  // One signal may stand for several waiting clients, so every pending connection is taken.
  QObject::connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) Serve(socket);
  });
  return kOpened;
}

void TControlChannel::Serve(QLocalSocket* socket) {
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
    // peek leaves the bytes buffered, so each readyRead re-parses the request from its start;
    // reading one byte over the bound tells an oversized request apart.
    const QByteArray got = socket->peek(kMaxRequestBytes + 1);
    if (got.size() > kMaxRequestBytes) {
      socket->abort();
      return;
    }
    // The count, then that many words: each ends with NUL.
    std::vector<std::string> fields;
    qsizetype start = 0;
    // Bytes after the last NUL are an unfinished word. For "2\0kick\0ana\0" the fields are "2",
    // "kick" and "ana".
    for (qsizetype i = 0; i < got.size(); ++i) {
      if (got[i] != '\0') continue;
      fields.emplace_back(got.constData() + start, static_cast<std::size_t>(i - start));
      start = i + 1;
    }
    int count = 0;
    if (fields.empty()) return;
    if (!TakeNumber(fields[0], 0, 100, count)) {
      socket->abort();
      return;
    }
    // Fields beyond count + 1 are ignored; with fewer, the bytes wait for the next readyRead.
    if (static_cast<int>(fields.size()) < count + 1) return;  // more to come
    // Only a complete request is consumed from the buffer.
    socket->readAll();
    const std::vector<std::string> words(fields.begin() + 1, fields.begin() + 1 + count);
    const TAnswer answer = run_(words);
    socket->write(answer.done ? "0" : "1");
    socket->write(answer.text.data(), static_cast<qint64>(answer.text.size()));
    socket->disconnectFromServer();
  });
}

}  // namespace kv::srv
