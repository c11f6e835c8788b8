#pragma once
// What the client's tests share: one set of small pictures at the sizes the client expects, each
// a colour of its own (a look can be told by one pixel), and one port that records everything
// the client hands out.
#include <QImage>
#include <string>
#include <string_view>
#include <vector>

#include "client/view/Client.h"
#include "client/view/Pictures.h"

namespace kv::test {

struct Sent {
  std::string host, bytes;
  bool operator==(const Sent&) const = default;
};

class RecordingPort : public TClientPort {
 public:
  void SendDatagram(const std::string& host, std::string_view bytes) override {
    sent.push_back({host, std::string(bytes)});
  }
  void ReportError(const std::string& text) override { errors.push_back(text); }
  void UiChanged() override { ++uiChanges; }
  void FramePresented() override { ++frames; }
  void Quit() override { ++quits; }

  std::vector<Sent> sent;
  std::vector<std::string> errors;
  int uiChanges = 0, frames = 0, quits = 0;
};

inline TPictures SolidPictures() {
  auto solid = [](int w, int h, QRgb c) {
    QImage i(w, h, QImage::Format_RGB32);
    i.fill(c);
    return i;
  };
  TPictures p;
  p.tank = solid(27, 47, 0xFF00FF00);
  p.turret = solid(19, 52, 0xFF0000FF);
  p.bullet = solid(8, 8, 0xFF000000);
  p.explosion = solid(18, 18, 0xFFFF0000);
  p.crate = solid(8, 18, 0xFFFFFF00);
  p.logo = solid(281, 91, 0xFF101010);
  p.emptyFrame = solid(80, 90, 0xFF84ADB5);
  p.noPhoto = solid(80, 90, 0xFF123456);
  p.blood = solid(15, 15, 0xFFAA0000);  // not fuchsia, which the splash leaves out
  p.ammoGauge = solid(6, 80, 0xFFFFFFFF);
  p.cleanRadar = solid(68, 90, 0xFF000000);
  p.buttonUp = solid(32, 14, 0xFFEE0000);
  p.buttonDown = solid(32, 14, 0xFF770000);
  p.wideButtonUp = solid(51, 14, 0xFFEE1111);
  p.wideButtonDown = solid(51, 14, 0xFF771111);
  return p;
}

}  // namespace kv::test
