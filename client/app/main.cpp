// korvane: the game client. No configuration: the files live beside the program. Its only
// arguments tell about it (--help, --version).
#include <QApplication>
#include <QLoggingCategory>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "Form1.h"
#include "KvVersion.h"
#include "LocalAddress.h"

int main(int argc, char* argv[]) {
  if (argc > 1) {
    const std::string_view a = argv[1];
    if (argc == 2 && a == "--version") {
      std::printf("korvane %s\n", kKorvaneVersion);
      return 0;
    }
    const char* usage = "usage: korvane [--help] [--version]\n";
    if (argc == 2 && (a == "--help" || a == "-h")) {
      std::printf(
          "%s\nThe korvane game client: a tank battle for up to four players on a local "
          "network.\nIt finds the server (srvKV) on its subnet by itself. Its files "
          "(mapa.bmp, the\nplayers' photos <nickname>.jpg) live beside it.\n",
          usage);
      return 0;
    }
    std::fprintf(stderr, "korvane: unknown option \"%s\"\n%s", argv[1], usage);
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("korvane"));
  // A broken photo is told once, by the client's own line; the JPEG reader would add a line of
  // its own at every try.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false"));

  kv::TFormOptions options;
  options.exeDir = QCoreApplication::applicationDirPath().toStdString() + "/";
  options.seed =
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
  options.netAddress = kv::LocalAddress();

  kv::TForm1 form(std::move(options));
  form.ShowOnScreen();
  return QApplication::exec();
}
