#include "client/window/ClientSettings.h"

namespace kv::cli {

namespace {

const QString kLastServer = QStringLiteral("server/last");
const QString kDisplayMode = QStringLiteral("view/mode");
const QString kLanguage = QStringLiteral("ui/language");

}  // namespace

std::unique_ptr<QSettings> TClientSettings::Open() const {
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
  return Open()->value(kDisplayMode, 1).toInt();
}

void TClientSettings::SetDisplayMode(int mode) const {
  Open()->setValue(kDisplayMode, mode);
}

QString TClientSettings::Language() const {
  return Open()->value(kLanguage).toString();
}

void TClientSettings::SetLanguage(const QString& code) const {
  Open()->setValue(kLanguage, code);
}

}  // namespace kv::cli
