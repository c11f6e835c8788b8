#pragma once
// What korvane keeps between runs: the server used last, the display mode last used, the slots'
// colours, and the
// sound's volume and mute (which the sound reads and writes itself). In the user's settings, or
// in a file of its own (tests).
#include <QSettings>
#include <QString>
#include <memory>
#include <string>

#include "client/view/SlotColours.h"

namespace kv::cli {

// The player's data folder for korvane, ending with '/': "korvane/" in $XDG_DATA_HOME, or in
// ~/.local/share when that is unset, empty or not an absolute path (the XDG rules); empty when
// there is no usable home either.
std::string PlayerDataFolder(const char* xdgDataHome, const char* home);

class TClientSettings {
 public:
  // file: an INI file; empty for the user's settings.
  explicit TClientSettings(QString file) : file_(std::move(file)) {}

  // Opened anew each time, so that what was written is on disk at once.
  std::unique_ptr<QSettings> Open() const;

  std::string LastServer() const;
  void SetLastServer(const std::string& address) const;
  // 1 the first time.
  int DisplayMode() const;
  void SetDisplayMode(int mode) const;
  // The slots' colours: "classic" (also the first time, and for anything else) or "okabe-ito".
  TPalette Palette() const;
  void SetPalette(TPalette palette) const;

 private:
  QString file_;
};

}  // namespace kv::cli
