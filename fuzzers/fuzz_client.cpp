// The client's message handling driven by a run of datagrams from four senders, render-timer
// ticks, buttons and keys (layout in FuzzInput.h), on a fresh client each run. The pictures
// have the sizes of the real ones, the battlefield is 2048 x 2048 and the folder holds a good
// and a broken photo, so frames, panels and photos are drawn for real.
//
// Beyond what the sanitizers catch it checks that everything the client sends is one of its
// own envelopes, to a host it has been given.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "client/view/Client.h"
#include "client/view/Pictures.h"
#include "fuzzers/FuzzInput.h"
#include "protocol/text/Cp1252.h"
#include "protocol/wire/ServerMessage.h"
#include "protocol/wire/Wire.h"

namespace {

namespace fs = std::filesystem;
using kv::fuzz::TEvent;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_client: %s\n", what);
    std::abort();
  }
}

// Only texts: the recording port sends nothing anywhere.
const char* const kSenders[4] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
const char kNick[] = "ana";
const char kPword[] = "segredo";

struct TPort : kv::TClientPort {
  void SendDatagram(const std::string& host, std::string_view bytes) override {
    Check(!host.empty(), "a datagram without a host");
    const std::string prefix = kv::BuildEnvelope(kNick, kPword, "");
    Check(bytes.substr(0, prefix.size()) == prefix, "a datagram that is not our envelope");
    Check(bytes.size() <= kv::kMaxDatagram, "a datagram over the size limit");
  }
  void ReportError(const std::string& text) override { Check(!text.empty(), "an empty error"); }
  void UiChanged() override {}
  void FramePresented() override {}
  void Quit() override {}
};

QImage Filled(int w, int h, QImage::Format format, QRgb colour) {
  QImage image(w, h, format);
  image.fill(colour);
  return image;
}

QImage Sprite(int w, int h) {
  QImage image = Filled(w, h, QImage::Format_ARGB32, qRgb(40, 90, 40));
  QPainter p(&image);
  p.fillRect(0, 0, w / 3, h / 3, QColor(0, 0, 0, 0));  // a transparent corner, as keyed
  return image;
}

kv::TPictures MakePictures() {
  kv::TPictures pics;
  pics.tank = Sprite(27, 47);
  pics.turret = Sprite(19, 52);
  pics.bullet = Sprite(8, 8);
  pics.explosion = Sprite(18, 18);
  pics.crate = Sprite(8, 18);
  const auto rgb = QImage::Format_RGB32;
  pics.logo = Filled(281, 91, rgb, qRgb(200, 0, 0));
  pics.emptyFrame = Filled(80, 90, rgb, qRgb(90, 90, 90));
  pics.noPhoto = Filled(80, 90, rgb, qRgb(220, 180, 140));
  pics.blood = Filled(15, 15, rgb, qRgb(255, 0, 255));
  {
    QPainter p(&pics.blood);
    p.fillRect(4, 4, 7, 7, QColor(160, 0, 0));
  }
  pics.ammoGauge = Filled(6, 80, rgb, qRgb(230, 200, 0));
  pics.cleanRadar = Filled(68, 90, rgb, qRgb(0, 60, 0));
  pics.buttonUp = Filled(32, 14, rgb, qRgb(200, 0, 0));
  pics.buttonDown = Filled(32, 14, rgb, qRgb(100, 0, 0));
  pics.wideButtonUp = Filled(51, 14, rgb, qRgb(200, 0, 0));
  pics.wideButtonDown = Filled(51, 14, rgb, qRgb(100, 0, 0));
  return pics;
}

std::string dir;
std::optional<kv::TPictures> pictures;
QImage battlefield;

// arg 0..31: 0 the enter/leave button, 1 the mode button, 2 the radar button; from 3 on a key,
// in turn without and with Ctrl.
void Other(kv::TClient& client, int arg) {
  static const int keys[] = {kv::vkSpace, kv::vkLeft, kv::vkUp, kv::vkRight, kv::vkDown, 'A'};
  switch (arg) {
    case 0:
      client.EnterOrLeave();
      client.Released(kv::TAction::enterOrLeave);
      break;
    case 1:
      client.ChangeMode();
      client.Released(kv::TAction::changeMode);
      break;
    case 2:
      client.ToggleRadarTrails();
      break;
    default:
      client.KeyDown(keys[(arg - 3) % 6], (arg - 3) / 6 % 2 == 1);
      break;
  }
}

// A datagram, and what the mirror must hold after it: a whole "tnk:" for a slot the mirror has,
// from a sender the session takes, lands as decoded.
void Datagram(kv::TClient& client, std::string_view bytes, const std::string& sender) {
  const std::string& server = client.Session().ServerAddress();
  const bool taken = server.empty() || server == sender;
  client.Datagram(bytes, sender);
  const kv::TDecodedMessage d = kv::DecodeServerMessage(bytes);
  const auto* tnk = std::get_if<kv::TTnkMessage>(&d.message);
  if (!taken || tnk == nullptr || !d.Complete() || tnk->slot < 1 || tnk->slot > kv::kSlots) return;
  const kv::TTankView& t = client.World().tankViews[static_cast<std::size_t>(tnk->slot)];
  Check(t.present == static_cast<std::uint8_t>(tnk->present) && t.x == tnk->x && t.y == tnk->y &&
            t.throttle == tnk->throttle && t.ammo == tnk->ammo &&
            t.hullAngle == static_cast<std::uint8_t>(tnk->hullAngle) &&
            t.turretAngle == static_cast<std::uint8_t>(tnk->turretAngle),
        "a whole tnk: did not land in the mirror as decoded");
}

}  // namespace

// A run allocates and frees the panels' pictures and the frame afresh; with the default
// quarantine of freed memory each run touches new pages and page faults set the pace. A smaller
// one still catches a use after free within the run.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}

// The font library keeps what it looks up (faces, fallbacks for a character) for the life of
// the process. Looked up here, before the first input, those caches are never taken for an
// input's leak: every character the overlay may draw, in every font it uses.
static void WarmUpFonts() {
  QString all;
  for (int c = 32; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    all += kv::FromCp1252(one);
  }
  QImage canvas(64, 64, QImage::Format_RGB32);
  QPainter p(&canvas);
  for (int pixels = 8; pixels <= 40; ++pixels)
    for (bool bold : {false, true}) {
      QFont f(QStringLiteral("Arial"));
      f.setPixelSize(pixels);
      f.setBold(bold);
      p.setFont(f);
      p.drawText(0, 32, all);
    }
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  dir = kv::fuzz::MakeTempDir("kvfuzz-client");
  std::atexit([] { fs::remove_all(dir); });

  pictures = MakePictures();
  battlefield = Filled(2048, 2048, QImage::Format_RGB32, qRgb(120, 100, 60));
  {
    QPainter p(&battlefield);
    for (int i = 0; i < 2048; i += 64) p.fillRect(i, 0, 8, 2048, QColor(60, 60, 60));
  }
  Check(Filled(80, 90, QImage::Format_RGB32, qRgb(10, 20, 30))
            .save(QString::fromStdString(dir + "ana.jpg"), "JPG"),
        "writing the photo");
  std::ofstream(dir + "bad.jpg", std::ios::binary) << "\xFF\xD8\xFF\xE0 not a picture";
  WarmUpFonts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TPort port;
  kv::TClient client(port, *pictures, dir, "127.0.0.9", 1);
  client.SetCredentials(kNick, kPword);
  client.SetBattlefield(battlefield);

  kv::fuzz::TEventReader reader(data, size);
  TEvent ev;
  for (int events = 0; events < 512 && reader.Next(ev); ++events) {
    switch (ev.kind) {
      case kv::fuzz::evTimer1:
        client.TimedFrame();
        break;
      case kv::fuzz::evTimer2:
        client.RenderFrame();
        break;
      case kv::fuzz::evOther:
        Other(client, ev.arg);
        break;
      case kv::fuzz::evFile:  // no file of the client's is fuzzed here
      case kv::fuzz::evDatagram:
        Datagram(client, ev.bytes, kSenders[ev.arg]);
        break;
    }
  }
  return 0;
}
