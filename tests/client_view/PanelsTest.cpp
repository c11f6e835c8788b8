// The player panels: reset, nicknames, photos and portraits, blood splashes and the transparent
// draw beneath them. Pixels are compared exactly; a photo is compared with the same file decoded
// by QImage, since JPEG is lossy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "client/view/Client.h"
#include "client/view/Panels.h"
#include "client/view/Pictures.h"
#include "client/view/SlotColours.h"
#include "protocol/wire/Wire.h"
#include "tests/common/ClientTestKit.h"

namespace {

using kv::DrawTransparent;
using kv::Pictures;
using kv::TPanels;

constexpr QRgb kFuchsia = 0xFFFF00FF;

// A picture with a distinct colour almost everywhere, so that any shift or crop shows.
QImage Pattern(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, qRgb(40 + (x * 7) % 200, 30 + (y * 5) % 200, 90));
  return image;
}

// Vazio with the photo drawn at (5, 4) and cut at the 80 x 90 edge, pixel by pixel.
QImage Framed(const QImage& photo) {
  QImage want = Pictures().emptyFrame.copy();
  const QImage rgb = photo.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 80; ++x)
      if (x >= 5 && y >= 4 && x - 5 < rgb.width() && y - 4 < rgb.height())
        want.setPixel(x, y, rgb.pixel(x - 5, y - 4));
  return want;
}

// Where the pictures differ, as "x,y" of the first pixel, or empty when they are equal.
std::string FirstDifference(const QImage& got, const QImage& want) {
  if (got.size() != want.size()) return "size";
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x)
      if (got.pixel(x, y) != want.pixel(x, y)) return std::to_string(x) + "," + std::to_string(y);
  return {};
}

class PanelsTest : public ::testing::Test {
 protected:
  PanelsTest() : panels_(Pictures(), rng_) {
    exe_ = dir_.path() + "/exe/";
    QDir().mkpath(exe_);
    panels_.exeDir = exe_.toStdString();
    panels_.onError = [this](const std::string& text, const std::string& fileName) {
      errors_.push_back(text);
      errorFiles_.push_back(fileName);
    };
  }

  QString WriteJpeg(const QString& path, const QImage& image) {
    EXPECT_TRUE(image.save(path, "JPG", 95)) << path.toStdString();
    return path;
  }
  void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  // The pictures of all four panels, deep-copied, to see that an action left them alone.
  std::vector<QImage> Fotos() const {
    std::vector<QImage> all;
    for (int n = 1; n <= 4; ++n) all.push_back(panels_.panel[n].foto.copy());
    return all;
  }

  QTemporaryDir dir_;
  QString exe_;
  std::mt19937 rng_{12345};
  TPanels panels_;
  std::vector<std::string> errors_;
  std::vector<std::string> errorFiles_;
};

TEST_F(PanelsTest, StartAndResetLook) {
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(FirstDifference(panels_.panel[n].foto, Pictures().emptyFrame), "") << n;
    EXPECT_EQ(panels_.panel[n].muni, "0");
    EXPECT_EQ(panels_.panel[n].amoHeight, 80);
  }
  EXPECT_EQ(FirstDifference(panels_.radar, Pictures().cleanRadar), "");

  // A game's worth of changes.
  WriteJpeg(exe_ + "ana.jpg", Pattern(71, 80));
  panels_.LoadPhoto(1, "ana");
  panels_.LoadPhoto(3, "nobody");
  panels_.DrawBloodSplat(2);
  panels_.SetNick(2, "a|b c");
  EXPECT_EQ(panels_.panel[2].nik, "a|b c");
  for (int n = 1; n <= 4; ++n) {
    panels_.panel[n].muni = "17";
    panels_.panel[n].amoHeight = 40;
    panels_.panel[n].amoTop = 52;
  }
  panels_.radar.setPixel(10, 10, 0xFF00FF00);

  panels_.ResetPanels();
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(FirstDifference(panels_.panel[n].foto, Pictures().emptyFrame), "");
    EXPECT_EQ(panels_.panel[n].muni, "0");
    EXPECT_EQ(panels_.panel[n].nik, "");
    EXPECT_EQ(panels_.panel[n].amoHeight, 0);
    EXPECT_EQ(panels_.panel[n].amoTop, 52);  // the renderer places the top on its next frame
  }
  EXPECT_EQ(FirstDifference(panels_.radar, Pictures().cleanRadar), "");
  EXPECT_TRUE(errors_.empty());
}

// Each panel owns its picture: drawing on one changes neither the store nor the others.
TEST_F(PanelsTest, PanelsOwnTheirPictures) {
  const QImage vazio = Pictures().emptyFrame.copy();
  const QImage mane = Pictures().noPhoto.copy();
  panels_.LoadPhoto(2, "nobody");
  for (int i = 0; i < 20; ++i) {
    panels_.DrawBloodSplat(1);
    panels_.DrawBloodSplat(2);
  }
  EXPECT_NE(FirstDifference(panels_.panel[1].foto, vazio), "");
  EXPECT_NE(FirstDifference(panels_.panel[2].foto, mane), "");
  EXPECT_EQ(FirstDifference(panels_.panel[3].foto, vazio), "");
  EXPECT_EQ(FirstDifference(Pictures().emptyFrame, vazio), "");
  EXPECT_EQ(FirstDifference(Pictures().noPhoto, mane), "");
  panels_.radar.setPixel(5, 5, 0xFF123456);
  EXPECT_EQ(Pictures().cleanRadar.pixel(5, 5), 0xFF000000u);
}

// Solid bands of colour from top to bottom (or left to right), so that which part of a photo
// shows can be told through JPEG's losses.
QImage Bands(int w, int h, bool acrossX, std::initializer_list<std::pair<int, QRgb>> bands) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      QRgb c = 0;
      for (const auto& [from, colour] : bands)
        if ((acrossX ? x : y) >= from) c = colour;
      image.setPixel(x, y, c);
    }
  return image;
}

bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
         std::abs(qBlue(a) - qBlue(b)) < 40;
}

constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00C000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// A photo of any size covers the 71 x 80 field at (5, 4), proportions kept, centred, cut to the
// field; the frame around the field stays as drawn, and earlier splashes are wiped.
TEST_F(PanelsTest, PhotoCoversTheField) {
  QImage square(200, 200, QImage::Format_RGB32);  // quadrants red, green / blue, white
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      square.setPixel(x, y, y < 100 ? (x < 100 ? kRed : kGreen) : (x < 100 ? kBlue : kWhite));
  struct TProbe {
    int x, y;  // in the field
    QRgb colour;
  };
  struct TCase {
    const char* nick;  // cp1252 bytes
    const char* file;  // UTF-8 name on disk
    QImage photo;
    std::vector<TProbe> probes;
  };
  const TCase cases[] = {
      // A photo twice as big as the field each way: all four quadrants, each in its corner.
      {"square",
       "square.jpg",
       square,
       {{10, 10, kRed},
        {60, 10, kGreen},
        {10, 70, kBlue},
        {60, 70, kWhite},
        {0, 0, kRed},
        {70, 0, kGreen},
        {0, 79, kBlue},
        {70, 79, kWhite}}},
      // Tall and thin: the width fills the field and only the middle band shows, whole.
      {"tall",
       "tall.jpg",
       Bands(40, 300, false, {{0, kRed}, {120, kGreen}, {180, kBlue}}),
       {{0, 0, kGreen},
        {35, 0, kGreen},
        {70, 0, kGreen},
        {35, 40, kGreen},
        {0, 79, kGreen},
        {70, 79, kGreen}}},
      // Wide and flat, far beyond the field: the height fills it, the middle band shows.
      {"wide",
       "wide.jpg",
       Bands(4096, 8, true, {{0, kRed}, {2000, kWhite}, {2100, kBlue}}),
       {{0, 0, kWhite}, {70, 0, kWhite}, {35, 79, kWhite}}},
      // Smaller than the field: scaled up to cover it.
      {"small",
       "small.jpg",
       Bands(20, 10, true, {{0, kBlue}, {10, kRed}}),
       {{0, 0, kBlue}, {10, 40, kBlue}, {65, 40, kRed}, {70, 79, kRed}}},
      // The nickname's cp1252 letter in the file name.
      {"Jos\xE9", "Jos\u00E9.jpg", Bands(30, 20, false, {{0, kGreen}}), {{35, 40, kGreen}}},
  };
  const QRgb fieldColour = Pictures().emptyFrame.pixel(40, 40);
  int slot = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.nick);
    slot = slot % 4 + 1;
    WriteJpeg(exe_ + QString::fromUtf8(c.file), c.photo);
    panels_.DrawBloodSplat(slot);
    panels_.DrawBloodSplat(slot);
    const std::vector<QImage> before = Fotos();
    panels_.LoadPhoto(slot, c.nick);
    const QImage& got = panels_.panel[slot].foto;
    ASSERT_EQ(got.size(), QSize(80, 90));
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 80; ++x) {
        const bool inField = x >= 5 && x < 76 && y >= 4 && y < 84;
        if (inField) {
          ASSERT_FALSE(Near(got.pixel(x, y), fieldColour)) << x << "," << y;
        } else {
          ASSERT_EQ(got.pixel(x, y), Pictures().emptyFrame.pixel(x, y)) << x << "," << y;
        }
      }
    for (const TProbe& p : c.probes)
      EXPECT_TRUE(Near(got.pixel(5 + p.x, 4 + p.y), p.colour))
          << p.x << "," << p.y << " " << std::hex << got.pixel(5 + p.x, 4 + p.y);
    for (int n = 1; n <= 4; ++n) {
      if (n != slot) {
        EXPECT_EQ(FirstDifference(panels_.panel[n].foto, before[n - 1]), "") << n;
      }
    }
  }
  EXPECT_TRUE(errors_.empty());
}

// A photo of the field's size is drawn pixel for pixel as the file decodes.
TEST_F(PanelsTest, AFieldSizedPhotoStaysPixelForPixel) {
  const QString path = WriteJpeg(exe_ + "fits.jpg", Pattern(71, 80));
  const QImage decoded(path);
  ASSERT_EQ(decoded.size(), QSize(71, 80));
  panels_.DrawBloodSplat(1);
  panels_.LoadPhoto(1, "fits");
  EXPECT_EQ(FirstDifference(panels_.panel[1].foto, Framed(decoded)), "");
}

// A photo taken with the camera turned carries an orientation tag instead of turned pixels: it
// is shown standing as the tag says. Here a picture red on the left and blue on the right, tagged
// "turn a quarter clockwise to show" (6), stands red on top and blue below; the same picture
// untagged stays as it is.
TEST_F(PanelsTest, APhotoStandsAsItsOrientationTagSays) {
  QImage sideways(120, 60, QImage::Format_RGB32);
  sideways.fill(qRgb(230, 20, 20));
  for (int y = 0; y < 60; ++y)
    for (int x = 60; x < 120; ++x) sideways.setPixel(x, y, qRgb(20, 20, 230));
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sideways.save(&buffer, "JPG", 95));
  }
  // An Exif segment (big-endian TIFF, one entry: Orientation = 6) right after the start marker.
  const char exif[] = {'\xFF', '\xE1', 0, 34, 'E', 'x', 'i', 'f', 0, 0,  'M', 'M',
                       0,      42,     0, 0,  0,   8,   0,   1,   1, 18, 0,   3,
                       0,      0,      0, 1,  0,   6,   0,   0,   0, 0,  0,   0};
  static_assert(sizeof(exif) == 36);
  ASSERT_EQ(jpeg.left(2), QByteArray("\xFF\xD8"));
  WriteBytes(exe_ + "turned.jpg", jpeg.left(2) + QByteArray(exif, sizeof(exif)) + jpeg.mid(2));
  WriteBytes(exe_ + "plain.jpg", jpeg);
  const auto red = [](QRgb c) { return qRed(c) > 180 && qBlue(c) < 80; };
  const auto blue = [](QRgb c) { return qBlue(c) > 180 && qRed(c) < 80; };

  panels_.LoadPhoto(1, "turned");
  const QImage& turned = panels_.panel[1].foto;
  for (const int x : {20, 60}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(red(turned.pixel(x, 15))) << std::hex << turned.pixel(x, 15);
    EXPECT_TRUE(blue(turned.pixel(x, 80))) << std::hex << turned.pixel(x, 80);
  }
  panels_.LoadPhoto(2, "plain");
  const QImage& plain = panels_.panel[2].foto;
  for (const int y : {15, 80}) {
    SCOPED_TRACE(y);
    EXPECT_TRUE(red(plain.pixel(20, y))) << std::hex << plain.pixel(20, y);
    EXPECT_TRUE(blue(plain.pixel(60, y))) << std::hex << plain.pixel(60, y);
  }
  EXPECT_TRUE(errors_.empty());
}

// The file is read on every call: a changed file shows, a removed one gives the portrait.
TEST_F(PanelsTest, NothingIsCachedAndNoFileGivesThePortrait) {
  WriteJpeg(exe_ + "eva.jpg", Pattern(71, 80));
  panels_.LoadPhoto(3, "eva");
  const QImage second = Pattern(71, 80).mirrored(true, false);
  const QString path = WriteJpeg(exe_ + "eva.jpg", second);
  panels_.LoadPhoto(3, "eva");
  EXPECT_EQ(FirstDifference(panels_.panel[3].foto, Framed(QImage(path))), "");
  ASSERT_TRUE(QFile::remove(path));
  panels_.DrawBloodSplat(3);
  panels_.LoadPhoto(3, "eva");
  EXPECT_EQ(FirstDifference(panels_.panel[3].foto, Pictures().noPhoto), "");
  EXPECT_TRUE(errors_.empty());
}

// Off the window's thread: a test stands in for the other thread and runs each decoding when
// told. The portrait shows meanwhile, and one decoding serves every "fot:" of that file version.
TEST_F(PanelsTest, PhotosDecodeElsewhereOncePerFileVersion) {
  std::vector<
      std::pair<std::function<TPanels::TPhotoResult()>, std::function<void(TPanels::TPhotoResult)>>>
      jobs;
  panels_.decodeAsync = [&](auto job, auto done) { jobs.emplace_back(job, done); };
  const auto runAll = [&] {
    auto now = std::move(jobs);
    jobs.clear();
    for (auto& [job, done] : now) done(job());
  };
  const QString path = WriteJpeg(exe_ + "eva.jpg", Pattern(71, 80));
  for (int i = 0; i < 10; ++i) panels_.LoadPhoto(1 + i % 2, "eva");  // ten "fot:" messages
  ASSERT_EQ(jobs.size(), 1u);
  for (int n : {1, 2})
    EXPECT_EQ(FirstDifference(panels_.panel[n].foto, Pictures().noPhoto), "") << n;
  runAll();
  for (int n : {1, 2})
    EXPECT_EQ(FirstDifference(panels_.panel[n].foto, Framed(QImage(path))), "") << n;
  // Known now: shown at once, nothing decoded again.
  panels_.LoadPhoto(3, "eva");
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(FirstDifference(panels_.panel[3].foto, Framed(QImage(path))), "");

  // A new version of the file is decoded anew; a slot that meanwhile named another player does
  // not get it.
  const QImage second = Pattern(71, 80).mirrored(true, false);
  WriteJpeg(exe_ + "eva.jpg", second);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};  // a distinct modification time
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
  panels_.LoadPhoto(1, "eva");
  panels_.LoadPhoto(2, "eva");
  panels_.LoadPhoto(2, "nobody");
  ASSERT_EQ(jobs.size(), 1u);
  runAll();
  EXPECT_EQ(FirstDifference(panels_.panel[1].foto, Framed(QImage(path))), "");
  EXPECT_EQ(FirstDifference(panels_.panel[2].foto, Pictures().noPhoto), "");

  // A broken file: decoded once, told once, the portrait stays.
  WriteBytes(exe_ + "bad.jpg", "no picture");
  panels_.LoadPhoto(4, "bad");
  panels_.LoadPhoto(4, "bad");
  runAll();
  panels_.LoadPhoto(4, "bad");
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_EQ(FirstDifference(panels_.panel[4].foto, Pictures().noPhoto), "");
}

// A photo that cannot be shown leaves the panel as it was and is reported once.
TEST_F(PanelsTest, BadPhotoKeepsThePictureAndIsReported) {
  QByteArray jpeg;
  {
    const QString tmp = WriteJpeg(dir_.path() + "/real.jpg", Pattern(50, 50));
    QFile f(tmp);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    jpeg = f.readAll();
  }
  WriteBytes(exe_ + "text.jpg", "this is no picture at all");
  WriteBytes(exe_ + "empty.jpg", "");
  WriteBytes(exe_ + "cut.jpg", jpeg.left(12));
  ASSERT_TRUE(Pattern(8, 8).save(exe_ + "png.jpg", "PNG"));
  WriteJpeg(exe_ + "tall.jpg", Pattern(8, 4097));
  WriteJpeg(exe_ + "wide.jpg", Pattern(4097, 8));
  ASSERT_TRUE(QDir().mkpath(exe_ + "folder.jpg"));
  for (const char* nick : {"text", "empty", "cut", "png", "tall", "wide", "folder"}) {
    SCOPED_TRACE(nick);
    errors_.clear();
    WriteJpeg(exe_ + "ok.jpg", Pattern(60, 70));
    panels_.LoadPhoto(4, "ok");
    panels_.DrawBloodSplat(4);
    const std::vector<QImage> before = Fotos();
    panels_.LoadPhoto(4, nick);
    for (int n = 1; n <= 4; ++n)
      EXPECT_EQ(FirstDifference(panels_.panel[n].foto, before[n - 1]), "") << n;
    // Named again by the next discovery or join: the panel stays, and nothing more is told.
    panels_.LoadPhoto(4, nick);
    panels_.LoadPhoto(1, nick);
    for (int n = 1; n <= 4; ++n)
      EXPECT_EQ(FirstDifference(panels_.panel[n].foto, before[n - 1]), "") << n;
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find(std::string(nick) + ".jpg"), std::string::npos) << errors_[0];
    EXPECT_EQ(errorFiles_.back(), std::string(nick) + ".jpg");
  }
}

// Once a file reads well, a later fault in it is news again.
TEST_F(PanelsTest, APhotoMendedAndBrokenAgainIsToldAgain) {
  WriteBytes(exe_ + "eva.jpg", "broken");
  panels_.LoadPhoto(1, "eva");
  panels_.LoadPhoto(1, "eva");
  EXPECT_EQ(errors_.size(), 1u);
  WriteJpeg(exe_ + "eva.jpg", Pattern(71, 80));
  panels_.LoadPhoto(1, "eva");
  EXPECT_EQ(errors_.size(), 1u);
  WriteBytes(exe_ + "eva.jpg", "broken again");
  panels_.LoadPhoto(1, "eva");
  EXPECT_EQ(errors_.size(), 2u);
}

// A nickname that would reach another folder or hold a control character never opens a file:
// every file such a name could reach exists and holds a photo, yet the panel shows the portrait.
TEST_F(PanelsTest, PathLikeNicknamesNeverReachTheFileSystem) {
  const QImage photo = Pattern(71, 80);
  ASSERT_TRUE(QDir().mkpath(exe_ + "sub"));
  WriteJpeg(dir_.path() + "/up.jpg", photo);
  WriteJpeg(exe_ + "sub/in.jpg", photo);
  WriteJpeg(exe_ + "..\\up.jpg", photo);
  WriteJpeg(exe_ + "nul", photo);  // what a C path would see of "nul\0x.jpg"
  WriteJpeg(exe_ + "line\nbreak.jpg", photo);
  WriteJpeg(exe_ + "tab\t.jpg", photo);
  WriteJpeg(exe_ + "c1\u0081.jpg", photo);
  const std::string nul("nul\0x", 5);
  for (const std::string& nick :
       {std::string("../up"), std::string("sub/in"), std::string("..\\up"), nul,
        std::string("line\nbreak"), std::string("tab\t"), std::string("c1\x81")}) {
    SCOPED_TRACE(nick);
    panels_.LoadPhoto(2, nick);
    EXPECT_EQ(FirstDifference(panels_.panel[2].foto, Pictures().noPhoto), "");
    panels_.ResetPanels();
  }
  EXPECT_TRUE(errors_.empty());
}

// The player's own folder comes first: a photo there is shown over the one beside the program,
// which still serves every nickname the player's folder has no photo of; a broken one there is
// told, not passed over. A path-like nickname reaches neither folder.
TEST_F(PanelsTest, ThePlayersFolderComesFirst) {
  const QString own = dir_.path() + "/own/";
  ASSERT_TRUE(QDir().mkpath(own));
  panels_.playerDir = own.toStdString();
  const QString mine = WriteJpeg(own + "ana.jpg", Pattern(71, 80).mirrored(true, false));
  WriteJpeg(exe_ + "ana.jpg", Pattern(71, 80));
  const QString installed = WriteJpeg(exe_ + "bob.jpg", Pattern(71, 80).mirrored(false, true));
  WriteBytes(own + "cid.jpg", "no JPEG");
  WriteJpeg(exe_ + "cid.jpg", Pattern(71, 80));
  WriteJpeg(dir_.path() + "/up.jpg", Pattern(71, 80));

  panels_.LoadPhoto(1, "ana");
  EXPECT_EQ(FirstDifference(panels_.panel[1].foto, Framed(QImage(mine))), "");
  panels_.LoadPhoto(2, "bob");
  EXPECT_EQ(FirstDifference(panels_.panel[2].foto, Framed(QImage(installed))), "");
  panels_.LoadPhoto(3, "cid");
  EXPECT_EQ(FirstDifference(panels_.panel[3].foto, Pictures().emptyFrame), "");
  EXPECT_EQ(errorFiles_, std::vector<std::string>{"cid.jpg"});
  panels_.LoadPhoto(4, "../up");
  EXPECT_EQ(FirstDifference(panels_.panel[4].foto, Pictures().noPhoto), "");
  EXPECT_EQ(errors_.size(), 1u);
}

// The splash corner is y = 2 + 0..68 drawn first, then x = 3 + 0..59, from the shared generator.
TEST_F(PanelsTest, SplashesUseTheGeneratorYFirst) {
  std::mt19937 copy = rng_;
  QImage want = Pictures().emptyFrame.copy();
  for (int i = 0; i < 2; ++i) {
    const int y = 2 + std::uniform_int_distribution<int>(0, 68)(copy);
    const int x = 3 + std::uniform_int_distribution<int>(0, 59)(copy);
    DrawTransparent(want, x, y, Pictures().blood, 0, 0, 15, 15, kFuchsia);
  }
  panels_.DrawBloodSplat(2);
  panels_.DrawBloodSplat(2);
  EXPECT_EQ(FirstDifference(panels_.panel[2].foto, want), "");
  // Both stay while other things happen, until a reset.
  panels_.SetNick(2, "zed");
  panels_.DrawBloodSplat(1);
  panels_.LoadPhoto(3, "nobody");
  EXPECT_EQ(FirstDifference(panels_.panel[2].foto, want), "");
  panels_.ResetPanels();
  EXPECT_EQ(FirstDifference(panels_.panel[2].foto, Pictures().emptyFrame), "");
}

TEST_F(PanelsTest, SplashesStayOffTheRim) {
  int minX = 80, maxX = -1, minY = 90, maxY = -1;
  for (int i = 0; i < 2000; ++i) {
    panels_.panel[1].foto.fill(0xFF000000);  // Sangue has no black: every pixel it sets shows
    panels_.DrawBloodSplat(1);
    const QImage& f = panels_.panel[1].foto;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 80; ++x)
        if (f.pixel(x, y) != 0xFF000000) {
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
  }
  EXPECT_GE(minX, 3);
  EXPECT_LE(maxX, 76);
  EXPECT_GE(minY, 2);
  EXPECT_LE(maxY, 84);
}

TEST_F(PanelsTest, SlotsOutsideOneToFourChangeNothing) {
  WriteJpeg(exe_ + "ana.jpg", Pattern(71, 80));
  panels_.LoadPhoto(1, "ana");
  const std::vector<QImage> before = Fotos();
  for (int n : {0, 5, -1, 1000}) {
    SCOPED_TRACE(n);
    panels_.SetNick(n, "x");
    panels_.LoadPhoto(n, "ana");
    panels_.LoadPhoto(n, "nobody");
    panels_.DrawBloodSplat(n);
    for (int k = 1; k <= 4; ++k) {
      EXPECT_EQ(FirstDifference(panels_.panel[k].foto, before[k - 1]), "") << k;
      EXPECT_EQ(panels_.panel[k].nik, "");
    }
  }
  EXPECT_TRUE(errors_.empty());
}

// "off:" after a game empties the panels. In display mode 2 the timer's next frame writes the
// counts, gauges and radar dots again from the mirror; photos and nicknames stay reset. In mode 1
// nothing follows until the server sends.
TEST(PanelsInTheClient, ResetAfterAGameInBothDisplayModes) {
  for (const bool mode2 : {false, true}) {
    SCOPED_TRACE(mode2 ? "mode 2" : "mode 1");
    QTemporaryDir dir;
    kv::test::RecordingPort port;
    kv::TClient client(port, Pictures(), dir.path().toStdString() + "/", "192.168.0.17", 7);
    const kv::TPanels& panels = client.View().Panels();
    client.SetCredentials("ana", "pw");
    client.EnterOrLeave();
    auto receive = [&](const std::string& m) { client.Datagram(m, "192.168.0.10"); };
    receive(kv::MsgSrv("192.168.0.10"));
    receive(kv::MsgJog(1));
    receive(kv::MsgTnk(1, 1, 600, 500, 0, 0, 0, 7));
    receive(kv::MsgTnk(2, 1, 900, 700, 0, 64, 0, 12));
    receive(kv::MsgNik(1, "ana"));
    receive(kv::MsgFot(2, "bia"));
    receive(kv::MsgSng(1));
    receive(kv::MsgMtl());
    ASSERT_EQ(panels.panel[1].muni, "7");
    ASSERT_EQ(panels.panel[1].amoHeight, 56);
    ASSERT_EQ(panels.panel[1].nik, "ana");
    ASSERT_EQ(FirstDifference(panels.panel[2].foto, Pictures().noPhoto), "");
    ASSERT_EQ(panels.radar.pixel(12, 18), kv::SlotColour(1));  // slot 1's dot

    if (mode2) client.ChangeMode();
    receive(kv::MsgOff());
    if (mode2) client.TimedFrame();

    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(FirstDifference(panels.panel[n].foto, Pictures().emptyFrame), "");
      EXPECT_EQ(panels.panel[n].nik, "");
    }
    const QImage radarNow = panels.radar.copy();
    if (mode2) {
      EXPECT_EQ(panels.panel[1].muni, "7");
      EXPECT_EQ(panels.panel[2].muni, "12");
      EXPECT_EQ(panels.panel[1].amoHeight, 56);
      EXPECT_EQ(panels.panel[2].amoHeight, 80);
      EXPECT_EQ(radarNow.pixel(12, 18), kv::SlotColour(1));
      EXPECT_EQ(radarNow.pixel(27, 28), kv::SlotColour(2));  // slot 2 at (900, 700)
    } else {
      for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(panels.panel[n].muni, "0");
        EXPECT_EQ(panels.panel[n].amoHeight, 0);
      }
      EXPECT_EQ(FirstDifference(radarNow, Pictures().cleanRadar), "");
    }
    EXPECT_TRUE(port.errors.empty());
  }
}

// Opaque source pixels replace the destination exactly, whatever either colour; only the
// transparent colour itself leaves the destination alone.
TEST(DrawTransparent, ExactForEveryColour) {
  const QRgb colours[] = {0xFF000000, 0xFFFFFFFF, 0xFFFF00FF, 0xFFFE00FF, 0xFFFF00FE,
                          0xFF84ADB5, 0xFF123456, 0xFFC40606, 0xFF00FF00, 0xFF7F7F80};
  for (QRgb d : colours)
    for (QRgb s : colours) {
      SCOPED_TRACE(std::to_string(d) + " under " + std::to_string(s));
      QImage dest(3, 3, QImage::Format_RGB32);
      dest.fill(d);
      QImage source(3, 3, QImage::Format_RGB32);
      source.fill(s);
      source.setPixel(1, 1, kFuchsia);
      DrawTransparent(dest, 0, 0, source, 0, 0, 3, 3, kFuchsia);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
          const QRgb want = (x == 1 && y == 1) || s == kFuchsia ? d : s;
          ASSERT_EQ(dest.pixel(x, y), want) << x << "," << y;
        }
    }
}

// The source rectangle and the place are honoured, the key is the colour given, and whatever
// falls outside either picture is left out.
TEST(DrawTransparent, RectangleKeyAndEdges) {
  QImage source(4, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) source.setPixel(x, y, qRgb(10 * x, 10 * y, 200));
  source.setPixel(2, 2, 0xFF00FF00);  // the key in this case
  struct TCase {
    int x, y, sx, sy, w, h;
  };
  for (const TCase c : {TCase{1, 1, 1, 1, 2, 2}, TCase{-1, 3, 0, 0, 4, 4}, TCase{4, 4, 2, 2, 3, 3},
                        TCase{0, 0, -2, -1, 4, 4}, TCase{2, 0, 1, 0, 0, 3}}) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.sx) +
                 " " + std::to_string(c.sy));
    QImage dest(6, 6, QImage::Format_RGB32);
    dest.fill(0xFFABCDEF);
    QImage want = dest.copy();
    for (int j = 0; j < c.h; ++j)
      for (int i = 0; i < c.w; ++i) {
        const int sx = c.sx + i, sy = c.sy + j, dx = c.x + i, dy = c.y + j;
        if (sx < 0 || sy < 0 || sx >= 4 || sy >= 4 || dx < 0 || dy < 0 || dx >= 6 || dy >= 6)
          continue;
        if (source.pixel(sx, sy) != 0xFF00FF00) want.setPixel(dx, dy, source.pixel(sx, sy));
      }
    DrawTransparent(dest, c.x, c.y, source, c.sx, c.sy, c.w, c.h, 0xFF00FF00);
    EXPECT_EQ(FirstDifference(dest, want), "");
  }
}

}  // namespace
