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

TControlChannel::~TControlChannel() {
  server_.close();
  struct stat st {};
  if (inode_ != 0 && ::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_)
    ::unlink(path_.c_str());
}

TControlChannel::TOpen TControlChannel::Open(const std::string& path, std::string& error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    error = path + ": the path is too long for a socket";
    return kFailed;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return kFailed;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      ::close(fd);
      error = path + ": there is something else than a socket there";
      return kFailed;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      ::close(fd);
      return kBusy;
    }
    ::unlink(path.c_str());  // stale: its server is gone
  }
  // Created with mode 0600 from the start: a umask, since a socket takes no mode of its own.
  const mode_t old = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int bindErr = errno;
  ::umask(old);
  if (bound != 0 || ::listen(fd, 8) != 0 || ::lstat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(bound != 0 ? bindErr : errno);
    ::close(fd);
    return kFailed;
  }
  if (!server_.listen(fd)) {
    error = path + ": " + server_.errorString().toStdString();
    ::close(fd);
    ::unlink(path.c_str());
    return kFailed;
  }
  path_ = path;
  inode_ = st.st_ino;
  QObject::connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) Serve(socket);
  });
  return kOpened;
}

void TControlChannel::Serve(QLocalSocket* socket) {
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
    const QByteArray got = socket->peek(kMaxRequestBytes + 1);
    if (got.size() > kMaxRequestBytes) {
      socket->abort();
      return;
    }
    // The count, then that many words: each ends with NUL.
    std::vector<std::string> fields;
    qsizetype start = 0;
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
    if (static_cast<int>(fields.size()) < count + 1) return;  // more to come
    socket->readAll();
    const std::vector<std::string> words(fields.begin() + 1, fields.begin() + 1 + count);
    const TAnswer answer = run_(words);
    socket->write(answer.done ? "0" : "1");
    socket->write(answer.text.data(), static_cast<qint64>(answer.text.size()));
    socket->disconnectFromServer();
  });
}

}  // namespace kv::srv
