#pragma once
// "srvKV ctl COMMAND [ARGS]": the operator's commands to the server running from the same folder,
// through the Unix socket "srvKV.ctl" beside the program (mode 0600: the server's own user only).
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

namespace kv {
class TServer;
}

namespace kv::srv {

struct TAnswer {
  bool done = true;
  std::string text;  // ends with "\n"
};

// Runs one command (its words, as typed: UTF-8) on the server and writes it on the console.
TAnswer RunControlCommand(TServer& server, const std::vector<std::string>& words);

// The server's end of the socket.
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

// The program's end: sends words to the server at path, prints its answer (standard output when
// done, standard error when refused) and gives the exit status: 0 done, 1 refused or no server.
int SendControlCommand(const std::string& path, const std::vector<std::string>& words);

}  // namespace kv::srv
