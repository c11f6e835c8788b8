// korvane: the game client. The files live beside the program.
//   korvane              plays with sound
//   korvane --no-sound   opens no sound device at all
#include <QApplication>
#include <QLoggingCategory>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "LocalAddress.h"
#include "client/app/Form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("korvane"));
  // A broken photo is told once, by the client's own line; the JPEG reader would add a line of
  // its own at every try.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false"));

  kv::cli::TFormOptions options;
  options.sound = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-sound") == 0) {
      options.sound = false;
    } else if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc) {
      options.server = QString::fromLocal8Bit(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: korvane [--no-sound] [--server HOST]\n");
      return 2;
    }
  }
  // The volume and the mute are kept in the user's settings (~/.config/korvane/korvane.conf).
  QApplication::setOrganizationName(QStringLiteral("korvane"));
  options.exeDir = QCoreApplication::applicationDirPath().toStdString() + "/";
  options.seed =
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
  options.netAddress = kv::LocalAddress();

  kv::cli::TForm1 form(std::move(options));
  form.ShowOnScreen();
  return QApplication::exec();
}
