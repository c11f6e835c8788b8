#pragma once
// The server's end of "srvKV ctl": the Unix socket "srvKV.ctl" in the game folder (mode 0600:
// the server's own user only), on which the operator's commands arrive.
//
// One command per connection. The request is the number of words, then each word, every one
// followed by a NUL byte (a word from a command line never holds one):
//
//   "2\0kick\0ana\0"
//
// The answer is '0' (done) or '1' (refused), then the text for the operator (UTF-8, lines ending
// in "\n"); the server then closes the connection.
#include <QLocalServer>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "server/host/ControlCommands.h"

namespace kv::srv {

// The longest request either end accepts.
inline constexpr int kMaxRequestBytes = 4096;

class TControlChannel : public QObject {
 public:
  explicit TControlChannel(std::function<TAnswer(const std::vector<std::string>&)> run)
      : run_(std::move(run)) {}
  // The socket goes with the server (unless another one has taken its place since).
  ~TControlChannel() override;

  enum TOpen { kOpened, kBusy, kFailed };
  // Listens at path. A socket there that nobody answers on is a stale one and is replaced;
  // kBusy when a server answers there; kFailed with error otherwise.
  TOpen Open(const std::string& path, std::string& error);

 private:
  void Serve(QLocalSocket* socket);

  std::function<TAnswer(const std::vector<std::string>&)> run_;
  QLocalServer server_;
  std::string path_;
  unsigned long long inode_ = 0;  // of the socket this channel made
};

}  // namespace kv::srv
