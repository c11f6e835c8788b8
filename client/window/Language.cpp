/*
 * Picks and switches the program's language and shows the game's texts in it. The English
 * translator, when installed, is held in one function-local static pointer, and its presence alone
 * is what CurrentLanguage reports. ShownText converts cp1252 text and, only in English, matches it
 * against the Portuguese source texts: whole texts, texts with a known start, and the two endings
 * the window appends. Any text it does not know passes through unchanged.
 */
#include "client/window/Language.h"

#include <QCoreApplication>
#include <array>

#include "protocol/text/Cp1252.h"
#include "protocol/wire/GameRules.h"

namespace kv::cli {

namespace {

const char* const kContext = "korvane";

QString Tr(const char* source) {
  return QCoreApplication::translate(kContext, source);
}

// Whole texts the window may be given: the status lines of the session and the conductor, the
// sound's line, the notices without a name in them, and the server's refusals ("sys:").
constexpr std::array kWholeTexts = {
    QT_TRANSLATE_NOOP("korvane", "Sem rede"),
    QT_TRANSLATE_NOOP("korvane", "Apelido ou senha longos demais"),
    QT_TRANSLATE_NOOP("korvane", "Ok"),
    QT_TRANSLATE_NOOP("korvane", "Servidor n\u00E3o responde"),
    QT_TRANSLATE_NOOP("korvane", "Digite seu apelido"),
    QT_TRANSLATE_NOOP("korvane", "Digite sua senha"),
    QT_TRANSLATE_NOOP("korvane", "Procurando servidor..."),
    QT_TRANSLATE_NOOP("korvane", "Clique de novo para sair"),
    QT_TRANSLATE_NOOP("korvane", "Som desligado"),
    QT_TRANSLATE_NOOP("korvane", "Som ligado"),
    QT_TRANSLATE_NOOP("korvane", "Datagrama grande demais descartado"),
    QT_TRANSLATE_NOOP("korvane", "Porta 9769 em uso"),
    QT_TRANSLATE_NOOP("korvane", "mapa.bmp n\u00E3o abre"),
    QT_TRANSLATE_NOOP("korvane", "mapa.bmp ileg\u00EDvel"),
    QT_TRANSLATE_NOOP("korvane", "Esse nick j\u00E1 existe!"),
    QT_TRANSLATE_NOOP("korvane", "Servidor cheio"),
    QT_TRANSLATE_NOOP("korvane", "Acesso bloqueado"),
    QT_TRANSLATE_NOOP("korvane", "Apelido ou senha com caractere inv\u00E1lido"),
    QT_TRANSLATE_NOOP("korvane", "Apelido longo demais (at\u00E9 32 letras)"),
    QT_TRANSLATE_NOOP("korvane", "Cadastro indispon\u00EDvel"),
    QT_TRANSLATE_NOOP("korvane", "Chat cheio, mensagem n\u00E3o entregue"),
};

// Texts that begin with a known part and end with a name or a figure, as it came.
constexpr std::array kLeadingTexts = {
    QT_TRANSLATE_NOOP("korvane", "Na fila: "),
    QT_TRANSLATE_NOOP("korvane", "Servidor desconhecido: "),
    QT_TRANSLATE_NOOP("korvane", "Foto ileg\u00EDvel: "),
    QT_TRANSLATE_NOOP("korvane", "Mensagem inv\u00E1lida do servidor ("),
    QT_TRANSLATE_NOOP("korvane", "Volume: "),
};

// What the window adds after a known text: the refusal of a known nickname with another password,
// and whom the view follows from the line.
const char* const kWrongPassword = QT_TRANSLATE_NOOP("korvane", " (senha errada?)");
const char* const kWatching = QT_TRANSLATE_NOOP("korvane", " \u00B7 assistindo ");

// An exact whole text is tried first, then a known start, whose tail is kept as it came: "Na fila:
// 3" gives the translated "Na fila: " followed by "3". nullopt lets the caller fall back to its
// own text.
std::optional<QString> Known(const QString& text) {
  for (const char* whole : kWholeTexts)
    if (text == QString::fromUtf8(whole)) return Tr(whole);
  for (const char* lead : kLeadingTexts) {
    const QString start = QString::fromUtf8(lead);
    if (text.startsWith(start)) return Tr(lead) + text.mid(start.size());
  }
  return std::nullopt;
}

// A reference to the static pointer, so SetLanguage can set and clear it; null means Portuguese.
QTranslator*& Installed() {
  static QTranslator* translator = nullptr;
  return translator;
}

}  // namespace

QString MessagesLocale() {
  // The first variable that is set and not empty wins; an empty value counts as unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty()) return value;
  }
  return QStringLiteral("C");
}

// The match is case-insensitive, so "PT_BR" is Portuguese; "C" is English.
TLanguage LanguageOfLocale(const QString& localeName) {
  return localeName.startsWith(QStringLiteral("pt"), Qt::CaseInsensitive) ? TLanguage::portuguese
                                                                          : TLanguage::english;
}

QString LanguageCode(TLanguage language) {
  return language == TLanguage::portuguese ? QStringLiteral("pt") : QStringLiteral("en");
}

// An unknown code gives nullopt, so the caller chooses its own fallback.
std::optional<TLanguage> LanguageFromCode(const QString& code) {
  if (code == QStringLiteral("pt")) return TLanguage::portuguese;
  if (code == QStringLiteral("en")) return TLanguage::english;
  return std::nullopt;
}

bool LoadEnglish(QTranslator& translator) {
  return translator.load(QStringLiteral(":/i18n/korvane_en.qm"));
}

TLanguage CurrentLanguage() {
  return Installed() != nullptr ? TLanguage::english : TLanguage::portuguese;
}

void SetLanguage(TLanguage language) {
  // Switching to the language already shown does nothing, so a second translator is never
  // installed.
  if (language == CurrentLanguage()) return;
  QTranslator*& installed = Installed();
  if (language == TLanguage::portuguese) {
    // Removed before it is deleted; the pointer is then cleared so CurrentLanguage reports
    // Portuguese.
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
    return;
  }
  auto* translator = new QTranslator(QCoreApplication::instance());
  // If loading or installing fails, the translator is deleted and the pointer stays null: the
  // window stays in Portuguese.
  if (!LoadEnglish(*translator) || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return;
  }
  installed = translator;
}

QString ShownText(std::string_view cp1252) {
  const QString text = FromCp1252(cp1252);
  // In Portuguese the texts are already as written.
  if (CurrentLanguage() == TLanguage::portuguese) return text;
  // The line's own ending first, then what it ends.
  const QString wrong = QString::fromUtf8(kWrongPassword);
  // The ending is checked first because the part before it may itself be known: the whole text and
  // the ending are translated separately.
  if (text.endsWith(wrong)) {
    const QString before = text.left(text.size() - wrong.size());
    return Known(before).value_or(before) + Tr(kWrongPassword);
  }
  const QString watching = QString::fromUtf8(kWatching);
  // Requiring at > 0 skips a marker at the very start; the text before it is translated and the
  // name after it is kept.
  if (const qsizetype at = text.indexOf(watching); at > 0) {
    const QString before = text.left(at);
    return Known(before).value_or(before) + Tr(kWatching) + text.mid(at + watching.size());
  }
  return Known(text).value_or(text);
}

QString ServerFigures(const TServerEntry& e) {
  // With people 2, bots 1 and waiting 0 this builds "2/" followed by kSlots, then " + 1 robô, 0 na
  // fila", each word part translated.
  QString out = QStringLiteral("%1/%2").arg(e.people).arg(kSlots);
  if (e.bots > 0)
    out += QStringLiteral(" + %1 ").arg(e.bots) +
           (e.bots == 1 ? Tr(QT_TRANSLATE_NOOP("korvane", "rob\u00F4"))
                        : Tr(QT_TRANSLATE_NOOP("korvane", "rob\u00F4s")));
  out += QStringLiteral(", %1").arg(e.waiting) + Tr(QT_TRANSLATE_NOOP("korvane", " na fila"));
  return out;
}

}  // namespace kv::cli
