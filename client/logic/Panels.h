#pragma once
// The four player panels (slot n = panel n) and the radar picture: photos or portraits with
// blood splashes, nicknames, ammunition counts and gauges.
#include <QImage>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "Pictures.h"

namespace kv {

struct TPanel {
  QImage foto;           // 80 x 90, owned by this panel
  std::string nik;       // caption of Nik n
  std::string muni = "0";  // caption of Muni n
  int amoHeight = 80;    // gauge height; its bottom edge stays at 92
  int amoTop = 12;
};

class TPanels {
 public:
  TPanels(const TPictures& pictures, std::mt19937& rng);

  std::array<TPanel, 5> panel;  // [1..4]; [0] unused
  QImage radar;                 // 68 x 90, the Radar picture

  std::string exeDir;  // photos are exeDir + nickname + ".jpg"
  // Reports a failed photo (not a JPEG, unreadable, too large); the panel keeps its picture.
  std::function<void(const std::string&)> onError;

  void ResetPanels();
  void SetNick(int n, std::string_view nick);  // "nik:"; other n: nothing
  void LoadPhoto(int n, std::string_view nick);  // "fot:"
  void DrawBloodSplat(int n);                    // "sng:"

 private:
  const TPictures& pictures_;
  std::mt19937& rng_;
};

// Copies the w x h block at (sx, sy) of source onto dest at (x, y); pixels equal to
// transparent leave dest unchanged. Done with AND of the light copy, then OR of the dark copy.
void DrawTransparent(QImage& dest, int x, int y, const QImage& source, int sx, int sy, int w, int h,
                     QRgb transparent);

}  // namespace kv
