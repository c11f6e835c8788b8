// kvdraw pictures DIR    writes every small picture as DIR/<name>.png
// kvdraw battlefield FILE  writes the default battlefield as a Windows bitmap
// kvdraw icons DIR         writes the program's icon as DIR/korvane-<size>.png and korvane.svg
#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>
#include <cstring>

#include "assets/draw/Draw.h"

namespace {

// Written whole or not at all, so an interrupted build never leaves half a picture behind.
bool Save(const QImage& image, const QString& path, const char* format) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !image.save(&file, format) || !file.commit()) {
    std::fprintf(stderr, "kvdraw: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);  // fonts for the title banner
  if (argc == 3 && std::strcmp(argv[1], "pictures") == 0) {
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);
    for (const auto& [name, image] : kvdraw::DrawPictures()) {
      if (!Save(image, dir + "/" + name + ".png", "PNG")) return 1;
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "battlefield") == 0) {
    return Save(kvdraw::DrawBattlefield(), QString::fromLocal8Bit(argv[2]), "BMP") ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "icons") == 0) {
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);
    for (int size : {48, 128, 256}) {
      if (!Save(kvdraw::DrawIcon(size), dir + QString("/korvane-%1.png").arg(size), "PNG"))
        return 1;
    }
    QSaveFile svg(dir + "/korvane.svg");
    if (!svg.open(QIODevice::WriteOnly) || svg.write(kvdraw::IconSvg().toUtf8()) < 0 ||
        !svg.commit()) {
      std::fprintf(stderr, "kvdraw: cannot write %s/korvane.svg\n", qPrintable(dir));
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: kvdraw pictures DIR | kvdraw battlefield FILE | kvdraw icons DIR\n");
  return 2;
}
