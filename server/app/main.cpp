// srvKV: the game server; its files live beside the executable (or in --dir). Its options are
// the table of Options.h, read from srvKV.conf beside it (or from --conf) and then from the
// command line; "srvKV ctl ..." talks to the server running from the same folder, or else to the
// packaged service. The host runs the game; the window, where a display answers (Screen.h),
// watches it.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KvVersion.h"
#include "protocol/text/Cp1252.h"
#include "protocol/transport/LocalAddress.h"
#include "protocol/wire/Clock.h"
#include "protocol/wire/Wire.h"
#include "server/app/ControlClient.h"
#include "server/app/Options.h"
#include "server/app/Screen.h"
#include "server/host/ControlChannel.h"
#include "server/host/QtMessages.h"
#include "server/host/ServerHost.h"
#include "server/log/EventLog.h"
#include "server/record/Rerun.h"
#include "server/window/RegistryWindow.h"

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
// operator had closed the window (when there is one) and both files are written. SIGPIPE (the
// reader of standard error went away) ends nothing: the write fails and the console lines are lost.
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

// The game folder, with a final '/': dir when given, else the folder of the executable (where
// Qt's applicationDirPath looks too).
std::string GameFolder(const std::string& dir) {
  if (!dir.empty()) return dir.ends_with('/') ? dir : dir + "/";
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("./") : exe.parent_path().string() + "/";
}

// "srvKV [--dir DIR] ctl COMMAND [ARGS]": the exit status once the command is sent, or nothing
// when these arguments are not a command. Where it looks: ControlSocketPaths.
std::optional<int> Control(const std::vector<std::string>& args) {
  std::size_t at = 0;
  std::string dir;
  if (args.size() >= 2 && args[0] == "--dir") {
    dir = args[1];
    at = 2;
  } else if (!args.empty() && args[0].starts_with("--dir=")) {
    dir = args[0].substr(6);
    at = 1;
  }
  if (args.size() <= at || args[at] != "ctl") return std::nullopt;
  return kv::srv::SendControlCommand(
      kv::srv::ControlSocketPaths(dir, GameFolder("")),
      {args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end()});
}

// srvKV --check-replay FILE: 0 when every tick computes again the same, 1 at the first that
// does not, 2 when the file does not read.
int CheckReplay(const std::string& file) {
  try {
    const kv::replay::TReplayReader reader = kv::replay::TReplayReader::Open(file);
    if (!reader.Complete())
      std::printf("%s: %s; what is whole is checked\n", file.c_str(), reader.Damage().c_str());
    const kv::TReplayCheck check = kv::CheckReplay(reader);
    if (check.same) {
      std::printf("%s: %u ticks (%u to %u) computed again, identical\n", file.c_str(), check.ticks,
                  reader.FirstTick(), reader.EndTick() - 1);
      return 0;
    }
    if (check.ticks == 0 && check.how == "no ticks recorded") {
      std::fprintf(stderr, "srvKV: %s: no ticks recorded\n", file.c_str());
      return 2;
    }
    std::printf("%s: tick %u differs (%u ticks before it identical): %s\n", file.c_str(),
                check.tick, check.ticks, check.how.c_str());
    return 1;
  } catch (const kv::replay::TReplayError& e) {
    std::fprintf(stderr, "srvKV: %s: %s\n", file.c_str(), e.what());
    return 2;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  // Options first: a bad one ends the program before anything is opened or written.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::optional<int> status = Control(args)) return *status;
  kv::srv::TServerOptions options;
  kv::srv::TParsed parsed = kv::srv::ParseArguments(args, options);
  const std::string folder = GameFolder(options.dir);
  if (parsed.command == kv::srv::TCommand::Run) {
    // The file that --conf names must be there; srvKV.conf in the game folder may be missing.
    const std::string confPath = options.conf.empty() ? folder + "srvKV.conf" : options.conf;
    std::string confText, confError;
    const kv::srv::TConfRead conf = kv::srv::ReadConfigFile(confPath, confText, confError);
    if (conf == kv::srv::TConfRead::Bad) {
      std::fprintf(stderr, "srvKV: %s\n", confError.c_str());
      return 2;
    }
    if (conf == kv::srv::TConfRead::Missing && !options.conf.empty()) {
      std::fprintf(stderr, "srvKV: --conf: there is no file \"%s\"\n", confPath.c_str());
      return 2;
    }
    const std::string confName = options.conf.empty() ? "srvKV.conf" : options.conf;
    options = {};
    parsed = kv::srv::TakeOptions(args, conf == kv::srv::TConfRead::Read ? &confText : nullptr,
                                  options, kv::srv::OptionTable(), confName);
  }
  switch (parsed.command) {
    case kv::srv::TCommand::Help:
      std::fputs(kv::srv::HelpText().c_str(), stdout);
      return 0;
    case kv::srv::TCommand::Version:
      std::printf("srvKV %s\n", kKorvaneVersion);
      return 0;
    case kv::srv::TCommand::Bad:
      std::fprintf(stderr, "srvKV: %s\n", parsed.message.c_str());
      if (parsed.usage) std::fputs(kv::srv::UsageText().c_str(), stderr);
      return 2;
    case kv::srv::TCommand::CheckReplay:
      return CheckReplay(options.checkReplay);
    case kv::srv::TCommand::Run:
      break;
  }
  for (const std::string& line : kv::srv::OptionWarnings(options))
    std::fprintf(stderr, "srvKV: warning: %s\n", line.c_str());
  // Qt sees the program's name alone: every argument is ours.
  int qtArgc = 1;

  // A window only where a display answers: no Qt application is made for one that does not.
  const kv::srv::TScreenChoice screen =
      kv::srv::ChooseScreen(kv::srv::ThisProcessScreen(options.headless));
  if (screen.window && !screen.platform.empty())
    ::setenv("QT_QPA_PLATFORM", screen.platform.c_str(), 0);
  kv::srv::WriteQtMessagesToStderr();
  const std::unique_ptr<QCoreApplication> app =
      screen.window ? std::make_unique<QApplication>(qtArgc, argv)
                    : std::make_unique<QCoreApplication>(qtArgc, argv);

  kv::TServerSetup setup;
  setup.exeDir = folder;
  setup.seed = static_cast<std::uint32_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  setup.ownAddress = kv::LocalAddress();
  setup.bots = options.bots;
  setup.botLevel = options.botLevel;
  setup.maxOnline = options.maxOnline;
  setup.matchHits = options.match;
  setup.record = !options.noRecord;
  setup.replaysMaxBytes = static_cast<std::uint64_t>(options.replaysMaxMb) << 20;
  // The name as typed (the terminal's encoding) in the game's cp1252; the server cleans and cuts
  // it.
  setup.name = kv::ToCp1252(QString::fromLocal8Bit(options.name.c_str()));
  kv::srv::TServerHost host(std::move(setup));
  if (!screen.why.empty())
    host.Log().Line(kv::TEventLog::Stamp(kv::WallMs()) + " srvKV: " + screen.why);
  // The control socket before the port: a second server in this folder is told so. No thread of
  // the host writes a file yet, so the moment's umask of the socket's creation touches nothing.
  kv::srv::TControlChannel control([&](const std::vector<std::string>& words) {
    return kv::srv::RunControlCommand(host.Server(), words);
  });
  std::string controlError;
  kv::srv::TControlChannel::TPlace place{folder + "srvKV.ctl", {}, false};
  // The link in the game folder names the socket by its whole path.
  if (!options.controlSocket.empty())
    place = {std::filesystem::absolute(options.controlSocket).string(), place.path, true};
  switch (control.Open(place, controlError)) {
    case kv::srv::TControlChannel::kOpened:
      break;
    case kv::srv::TControlChannel::kBusy:
      if (controlError == folder + "srvKV.ctl")
        std::fprintf(stderr, "srvKV: a server already runs from %s (it answers on srvKV.ctl)\n",
                     folder.c_str());
      else
        std::fprintf(stderr, "srvKV: a server already answers on %s\n", controlError.c_str());
      return 1;
    case kv::srv::TControlChannel::kFailed:
      std::fprintf(stderr, "srvKV: no control socket, srvKV ctl will not reach this server: %s\n",
                   controlError.c_str());
      break;
  }
  if (!host.Bind()) {
    std::fprintf(stderr, "srvKV: cannot use UDP port %d (%s). Is another server running here?\n",
                 kv::kServerPort, host.BindError().c_str());
    return 1;
  }
  if (!RouteSignals()) {
    std::perror("srvKV: cannot route SIGINT, SIGTERM, SIGHUP and SIGPIPE");
    return 1;
  }
  std::unique_ptr<kv::srv::TForm1> window;
  QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
  bool closing = false;
  QObject::connect(&notifier, &QSocketNotifier::activated, app.get(), [&] {
    // Everything that came: any number of signals is one request to close.
    char bytes[256];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (closing) return;
    closing = true;
    if (window) window->close();
    host.FormDestroy();
    app->quit();
  });

  host.FormCreate();
  if (screen.window) {
    window = std::make_unique<kv::srv::TForm1>(host);
    window->show();
  }
  const int status = app->exec();
  // Signals that come from here on only fill the pair, which nobody reads any more.
  notifier.setEnabled(false);
  host.FormDestroy();
  // The registry that was not written over is lost work: the caller must hear of it.
  if (status == 0 && host.Server().FinalSaveFailed()) return 1;
  return status;
}
