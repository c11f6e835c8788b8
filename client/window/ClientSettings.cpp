/*
 * Finds the player's data folder by the XDG rules, and reads and writes the client's remembered
 * choices. Each read or write goes through a QSettings opened anew, either the default store or
 * the INI file given. The palette is kept as the text "okabe-ito" or "classic"; any other stored
 * text reads back as classic.
 */
#include "client/window/ClientSettings.h"

#include <string_view>

namespace kv::cli {

std::string PlayerDataFolder(const char* xdgDataHome, const char* home) {
  // A path counts only when it is non-null and starts with '/'. Example: XDG "/x/" gives
  // "/x/korvane/"; XDG unset and home "/h" gives "/h/.local/share/korvane/".
  const auto absolute = [](const char* path) { return path != nullptr && path[0] == '/'; };
  std::string base;
  if (absolute(xdgDataHome))
    base = xdgDataHome;
  else if (absolute(home))
    base = std::string(home) + (std::string_view(home).ends_with('/') ? "" : "/") + ".local/share";
  else
    return {};
  return base + (base.ends_with('/') ? "" : "/") + "korvane/";
}

namespace {

const QString kLastServer = QStringLiteral("server/last");
const QString kDisplayMode = QStringLiteral("view/mode");
const QString kPalette = QStringLiteral("view/palette");
const QString kOkabeIto = QStringLiteral("okabe-ito");

}  // namespace

std::unique_ptr<QSettings> TClientSettings::Open() const {
  // An empty file name uses QSettings' default store for the application.
  if (file_.isEmpty()) return std::make_unique<QSettings>();
  return std::make_unique<QSettings>(file_, QSettings::IniFormat);
}

std::string TClientSettings::LastServer() const {
  return Open()->value(kLastServer).toString().toStdString();
}

void TClientSettings::SetLastServer(const std::string& address) const {
  Open()->setValue(kLastServer, QString::fromStdString(address));
}

int TClientSettings::DisplayMode() const {
  // With the key absent the mode is 1.
  return Open()->value(kDisplayMode, 1).toInt();
}

void TClientSettings::SetDisplayMode(int mode) const {
  Open()->setValue(kDisplayMode, mode);
}

TPalette TClientSettings::Palette() const {
  return Open()->value(kPalette).toString() == kOkabeIto ? TPalette::okabeIto : TPalette::classic;
}

void TClientSettings::SetPalette(TPalette palette) const {
  Open()->setValue(kPalette, palette == TPalette::okabeIto ? kOkabeIto : QStringLiteral("classic"));
}

}  // namespace kv::cli
