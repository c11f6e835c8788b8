#pragma once
// The four player panels (slot n = panel n) and the radar picture: photos or portraits with
// blood splashes, nicknames, ammunition counts and gauges.
//
// A splash stays at full strength for kSplatHoldMs and then fades out over kSplatFadeMs, so a
// photo never turns solid red; of the splashes on one photo only the newest kSplatsShown stay
// whole, the older ones fading out at once. A fresh splash is always drawn last, over the rest.
#include <QImage>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/view/Pictures.h"
#include "protocol/wire/GameRules.h"

namespace kv {

// A blood splash on a photo: where its 15 x 15 picture goes, when it starts to fade, and how
// strong it was last drawn (kSplatLevels: whole, 0: gone).
struct TSplat {
  int x = 0, y = 0;
  std::int64_t fadeFromMs = 0;
  int level = 0;
};

struct TPanel {
  QImage foto;                 // 80 x 90, owned by this panel: the picture with its splashes
  QImage clean;                // the same picture without a splash
  std::vector<TSplat> splats;  // oldest first
  std::string nik;             // caption of Nik n
  std::string muni = "0";      // caption of Muni n
  int amoHeight = 80;          // gauge height; its bottom edge stays at 92
  int amoTop = 12;
};

class TPanels {
 public:
  TPanels(const TPictures& pictures, std::mt19937& rng);

  std::array<TPanel, kSlots + 1> panel;  // [1..4]; [0] unused
  QImage radar;                          // 68 x 90, the Radar picture

  std::string exeDir;  // photos are exeDir + nickname + ".jpg"
  // The player's own folder (ending with '/'; empty: none): a photo there is taken before
  // exeDir's.
  std::string playerDir;
  // Reports a failed photo (not a JPEG, unreadable, too large) with the file's name (the nickname
  // and ".jpg", cp1252); the panel keeps its picture. Each file is reported once, however often
  // a discovery or a join names it, until it loads well again.
  std::function<void(const std::string& text, const std::string& fileName)> onError;

  // A photo's decoding, done off the window's thread when decodeAsync is set: it runs job
  // elsewhere and calls done back on this thread (never after the panels are gone). The panel
  // shows the portrait meanwhile, and a file is decoded at most once per version (size, times,
  // inode), however many "fot:" messages name it. Unset: decoded at once, here.
  struct TPhotoResult {
    QImage field;   // the 71 x 80 picture for the photo field; null on failure
    QString error;  // the report of a failure
  };
  std::function<void(std::function<TPhotoResult()> job, std::function<void(TPhotoResult)> done)>
      decodeAsync;

  void ResetPanels();
  void SetNick(int n, std::string_view nick);  // "nik:"; other n: nothing
  // "fot:"; a photo of any size is scaled to cover the 71 x 80 field, centred and cut to it.
  void LoadPhoto(int n, std::string_view nick);
  // "sng:" at nowMs: a splash drawn at once, whole, over the others.
  void DrawBloodSplat(int n, std::int64_t nowMs = 0);
  // Panel n's splashes go (a new holder, or a new round): the clean picture shows again.
  void ClearSplats(int n);
  // Splashes that are due fade one step further or go; true when a picture changed.
  bool FadeSplats(std::int64_t nowMs);

  static constexpr std::int64_t kSplatHoldMs = 30000;
  static constexpr std::int64_t kSplatFadeMs = 4000;
  static constexpr int kSplatLevels = 16;
  static constexpr std::size_t kSplatsShown = 12;

 private:
  void PhotoDecoded(const QString& key, const QString& path, const std::string& fileName,
                    const TPhotoResult& result);
  void ShowField(int n, const QImage& field);
  // A new picture for panel n, without a splash.
  void SetPicture(int n, const QImage& picture);
  // Draws panel n's picture anew: the clean one and each splash at its level.
  void Recompose(int n);
  void Fail(const QString& path, const QString& text, const std::string& fileName);

  const TPictures& pictures_;
  std::set<QString> reportedPhotos_;         // paths whose failure has been told
  std::map<QString, TPhotoResult> decoded_;  // path and version -> result (asynchronous mode)
  std::set<QString> decoding_;               // path and version now being decoded
  std::array<QString, 5> wanted_;            // [n]: the path and version slot n waits for
  std::mt19937& rng_;
  QImage bloodKeyed_;  // the splash with its fuchsia made transparent, for the fading ones
};

// Copies the w x h block at (sx, sy) of source onto dest at (x, y); pixels equal to
// transparent leave dest unchanged. Done with AND of the light copy, then OR of the dark copy.
void DrawTransparent(QImage& dest, int x, int y, const QImage& source, int sx, int sy, int w, int h,
                     QRgb transparent);

}  // namespace kv
