// korvane: the game client. No arguments, no configuration: the files live beside the program.
#include <QApplication>
#include <QLoggingCategory>
#include <chrono>

#include "LocalAddress.h"
#include "client/app/Form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("korvane"));
  // A broken photo is told once, by the client's own line; the JPEG reader would add a line of
  // its own at every try.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false"));

  kv::cli::TFormOptions options;
  options.exeDir = QCoreApplication::applicationDirPath().toStdString() + "/";
  options.seed =
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
  options.netAddress = kv::LocalAddress();

  kv::cli::TForm1 form(std::move(options));
  form.ShowOnScreen();
  return QApplication::exec();
}
