// korvane: the game client. No configuration: the battlefield and the photos are read from the
// player's data folder (ClientSettings.h), then from beside the program.
//   korvane              plays with sound
//   korvane --no-sound   opens no sound device at all
//   korvane --server HOST   lists that server too (a host name or an IPv4 address)
//   korvane --help, --version   tell about it
#include <QApplication>
#include <QLoggingCategory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "KvVersion.h"
#include "client/window/ClientSettings.h"
#include "client/window/GameWindow.h"
#include "protocol/transport/LocalAddress.h"

int main(int argc, char* argv[]) {
  // The arguments first: --help, --version and a bad one end the program before Qt starts.
  const char* usage = "usage: korvane [--no-sound] [--server HOST] [--help] [--version]\n";
  bool sound = true;
  const char* server = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--no-sound") {
      sound = false;
    } else if (a == "--server" && i + 1 < argc) {
      server = argv[++i];
    } else if (a == "--version") {
      std::printf("korvane %s\n", kKorvaneVersion);
      return 0;
    } else if (a == "--help" || a == "-h") {
      std::printf(
          "%s\nThe korvane game client: a tank battle for up to four players on a local "
          "network.\nIt lists the servers (srvKV) that answer on its subnet, and those typed in.\n"
          "Its files (mapa.bmp, the players' photos <nickname>.jpg) are read from the player's\n"
          "folder ($XDG_DATA_HOME/korvane, ~/.local/share/korvane unless told) before those\n"
          "beside it.\n\n"
          "Options:\n  --no-sound              opens no sound device at all\n"
          "  --server HOST           lists that server too (a host name or an IPv4 address)\n"
          "  --help                  this text\n  --version               the version\n",
          usage);
      return 0;
    } else {
      std::fprintf(stderr, "korvane: unknown option \"%s\"\n%s", argv[i], usage);
      return 2;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("korvane"));
  // A broken photo is told once, by the client's own line; the JPEG reader would add a line of
  // its own at every try.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false"));

  kv::cli::TFormOptions options;
  options.sound = sound;
  if (server != nullptr) options.server = QString::fromLocal8Bit(server);
  // The volume and the mute are kept in the user's settings (~/.config/korvane/korvane.conf).
  QApplication::setOrganizationName(QStringLiteral("korvane"));
  options.exeDir = QCoreApplication::applicationDirPath().toStdString() + "/";
  options.playerDir = kv::cli::PlayerDataFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  options.seed =
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
  options.netAddress = kv::LocalAddress();

  kv::cli::TForm1 form(std::move(options));
  form.ShowOnScreen();
  return QApplication::exec();
}
