#pragma once
// The server's end of "srvKV ctl": the Unix socket "srvKV.ctl" in the game folder (mode 0600:
// the server's own user only), on which the operator's commands arrive. A service may put it in a
// runtime folder of its own instead (mode 0660: the server's group too, as far as that folder
// lets them in), with a symbolic link "srvKV.ctl" in the game folder leading to it.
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

  // Where the channel listens.
  struct TPlace {
    std::string path;       // the socket
    std::string link;       // when set, a symbolic link made there leads to path
    bool forGroup = false;  // mode 0660 (the server's group may connect); else 0600
  };

  enum TOpen { kOpened, kBusy, kFailed };
  // Listens at place. A socket or a link there that nobody answers on is a stale one and is
  // replaced; kBusy when a server answers at the path or through the link (error: which of the
  // two); kFailed with error otherwise.
  TOpen Open(const TPlace& place, std::string& error);
  TOpen Open(const std::string& path, std::string& error) {
    return Open(TPlace{path, {}, false}, error);
  }

 private:
  void Serve(QLocalSocket* socket);

  std::function<TAnswer(const std::vector<std::string>&)> run_;
  QLocalServer server_;
  std::string path_, link_;
  unsigned long long inode_ = 0;      // of the socket this channel made
  unsigned long long linkInode_ = 0;  // of the link it made
};

}  // namespace kv::srv
