#pragma once
// The language of the window: Portuguese, the texts as the code writes them, or English, from
// the translations built into the program (":/i18n/korvane_en.qm"). The system's locale picks it
// (Portuguese for "pt*", English otherwise) until the player chooses; the switch installs or
// removes the translator, and every widget hears QEvent::LanguageChange.
//
// What the client's rooms and the server say reaches the window as cp1252 text; ShownText turns
// the texts it knows (the status lines, the notices, the server's fixed "sys:" refusals) into the
// language shown now, and shows any other as received.
#include <QString>
#include <QTranslator>
#include <optional>
#include <string_view>

#include "client/core/ServerList.h"

namespace kv::cli {

enum class TLanguage { portuguese, english };

// The locale of messages, as the system's rule for it reads the environment: LC_ALL, else
// LC_MESSAGES, else LANG; "C" when none is set.
QString MessagesLocale();
// "pt", "pt_BR", "pt-PT", ...: Portuguese; every other locale name English.
TLanguage LanguageOfLocale(const QString& localeName);
// "pt" / "en", as the settings keep it.
QString LanguageCode(TLanguage language);
std::optional<TLanguage> LanguageFromCode(const QString& code);

// Loads the English translations into translator (also before the application exists: --help).
bool LoadEnglish(QTranslator& translator);
// The language shown now, in the whole program.
TLanguage CurrentLanguage();
// Installs (English) or removes (Portuguese) the program's translator. Needs the application.
void SetLanguage(TLanguage language);

// A text of the game (cp1252) in the language shown now: known ones translated, any other as
// it came.
QString ShownText(std::string_view cp1252);
// A server's figures in the lobby's list ("2/4 + 1 robô, 0 na fila").
QString ServerFigures(const TServerEntry& entry);

}  // namespace kv::cli
