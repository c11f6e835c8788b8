// srvKV: the game server; its files live beside the executable.
//   srvKV [--bots N] [--bot-level L]   N computer-driven tanks (0..4, 0 by default) at level L
//                                      (1..3, 2 by default) keep the slots no person holds
//         [--max-online N]             N: players online at once (512 unless told)
//         [--match N]                  rounds: the first to give N hits (1..100) wins each
//         [--name TEXT]                the name a probe is answered with (the host name
//                                      unless told; 32 characters at most)
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Bots.h"
#include "Cp1252.h"
#include "LocalAddress.h"
#include "Wire.h"
#include "server/app/Form1.h"

namespace {

int signalPipe[2] = {-1, -1};

// Never blocks: both ends are non-blocking, and when the pair is full a wake-up is already
// pending, so the byte that does not fit is not missed.
void OnSignal(int) {
  const int savedErrno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

// SIGINT, SIGTERM and SIGHUP become an event of the loop, so that closing runs as if the
// operator had closed the window and both files are written. SIGPIPE (the reader of standard
// error went away) ends nothing: the write fails and the console lines are lost.
bool RouteSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
    return false;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0 &&
         ::sigaction(SIGHUP, &sa, nullptr) == 0 && ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

}  // namespace

constexpr const char* kUsage =
    "usage: srvKV [--bots N] [--bot-level L] [--max-online N] [--match N] [--name TEXT]   "
    "(--max-online: N from 1 to 1000000, 512 unless told; --match: N from 1 to 100)";

int main(int argc, char* argv[]) {
  // Options first: a bad one ends the program before anything is opened or written.
  std::vector<std::string> args(argv, argv + argc);
  kv::TBotOptions bots;
  std::string optionError;
  if (!kv::TakeBotOptions(args, bots, optionError)) {
    std::fprintf(stderr, "srvKV: %s\n", optionError.c_str());
    return 2;
  }
  std::vector<char*> qtArgv;
  for (std::string& a : args) qtArgv.push_back(a.data());
  qtArgv.push_back(nullptr);
  int qtArgc = static_cast<int>(args.size());

  // A server needs no screen: with no display at all, run without one.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(qtArgc, qtArgv.data());

  const std::string exeDir =
      QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + "/";
  const auto seed = static_cast<std::uint32_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());

  std::size_t maxOnline = 512;
  int matchHits = 0;
  std::string name;
  const QStringList rest = QCoreApplication::arguments();
  for (int i = 1; i < rest.size(); i += 2) {
    if (rest[i] == "--name" && i + 1 < rest.size()) {
      name = kv::ToCp1252(rest[i + 1]);  // the server cleans and cuts it
      continue;
    }
    bool ok = false;
    const qulonglong n = i + 1 < rest.size() ? rest[i + 1].toULongLong(&ok) : 0;
    if (rest[i] == "--match" && ok && n >= kv::kMinMatchHits && n <= kv::kMaxMatchHits) {
      matchHits = static_cast<int>(n);
      continue;
    }
    if (rest[i] == "--match") {
      std::fprintf(stderr, "srvKV: --match takes a number of hits from %d to %d\n",
                   kv::kMinMatchHits, kv::kMaxMatchHits);
      return 2;
    }
    if (rest[i] != "--max-online" || !ok || n < 1 || n > 1000000) {
      std::fprintf(stderr, "%s\n", kUsage);
      return 2;
    }
    maxOnline = static_cast<std::size_t>(n);
  }

  kv::srv::TForm1 form(exeDir, seed, kv::LocalAddress(), bots, maxOnline, matchHits, name);
  if (!form.Bind()) {
    std::fprintf(stderr, "srvKV: cannot use UDP port %d (%s). Is another server running here?\n",
                 kv::kServerPort, form.BindError().c_str());
    return 1;
  }
  if (!RouteSignals()) {
    std::perror("srvKV: cannot route SIGINT, SIGTERM, SIGHUP and SIGPIPE");
    return 1;
  }
  QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
  bool closing = false;
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
    // Everything that came: any number of signals is one request to close.
    char bytes[256];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (closing) return;
    closing = true;
    form.close();
    app.quit();
  });

  form.FormCreate();
  form.show();
  const int status = app.exec();
  // Signals that come from here on only fill the pair, which nobody reads any more.
  notifier.setEnabled(false);
  form.FormDestroy();
  return status;
}
