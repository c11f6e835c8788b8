// The window's two languages: the locale picks one (a choice kept in the settings wins), the
// language button switches every visible text at once and back to exactly the Portuguese there
// was, and what the server says is shown in the player's language when it is known, as it came
// otherwise.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "client/window/Language.h"
#include "protocol/text/Cp1252.h"
#include "protocol/wire/Wire.h"
#include "tests/client_window/FormKit.h"

namespace kv::cli {
namespace {

// Every text the window shows now: visible labels and buttons, the list's rows, the tooltips.
std::map<QString, QString> VisibleTexts(QWidget& window) {
  // Texts are keyed by object name. A label or button text replaces a text found earlier under the
  // same name, list rows are keyed name[i] and tooltips "name tip". Empty texts are left out.
  std::map<QString, QString> out;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    // Hidden widgets are skipped, so pages not on screen take no part in the comparison.
    if (!w->isVisible()) continue;
    const QString name = w->objectName();
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty())
      out[name] = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty())
      out[name] = button->text();
    if (auto* list = qobject_cast<QListWidget*>(w))
      for (int i = 0; i < list->count(); ++i)
        out[name + QStringLiteral("[%1]").arg(i)] = list->item(i)->text();
    if (!w->toolTip().isEmpty()) out[name + QStringLiteral(" tip")] = w->toolTip();
  }
  return out;
}

// Each test changes the process's locale variables and the global language. The fixture keeps and
// restores both so that later tests start from the same state.
class LanguageTest : public ::testing::Test {
 protected:
  // Only variables that were set are recorded; TearDown unsets the rest again.
  void SetUp() override {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
      if (const char* v = std::getenv(name)) saved_[name] = v;
  }
  void TearDown() override {
    // The form goes first, so the language reset below reaches no window.
    kit_.form.reset();
    SetLanguage(TLanguage::portuguese);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      if (saved_.count(name) != 0)
        ::setenv(name, saved_[name].c_str(), 1);
      else
        ::unsetenv(name);
    }
  }
  // A null value unsets the variable, so each case can model a locale where it is missing.
  static void Locale(const char* all, const char* messages, const char* lang) {
    const auto set = [](const char* name, const char* value) {
      if (value)
        ::setenv(name, value, 1);
      else
        ::unsetenv(name);
    };
    set("LC_ALL", all);
    set("LC_MESSAGES", messages);
    set("LANG", lang);
  }
  // With chooseLanguage the form picks its language when it opens, from the settings and the
  // locale.
  TForm1& OpenChoosing() {
    return kit_.Open([](TFormOptions& o) { o.chooseLanguage = true; });
  }

  test::TFormKit kit_;
  std::map<std::string, std::string> saved_;
};

// A kept choice wins over the locale. Within the locale LC_ALL comes first, then LC_MESSAGES, then
// LANG: with LC_ALL "C" and LANG pt_BR, "C" decides and the window is English. Any pt locale gives
// Portuguese, anything else or nothing gives English. An unrecognized kept value such as "klingon"
// falls back to the locale.
TEST_F(LanguageTest, TheLocalePicksTheLanguageAndAKeptChoiceWins) {
  struct TCase {
    const char *all, *messages, *lang;
    const char* kept;  // ui/language in the settings, or none
    TLanguage language;
    const char* nick;  // lbNick's text
  };
  const TCase cases[] = {
      {nullptr, nullptr, "pt_BR.UTF-8", nullptr, TLanguage::portuguese, "apelido"},
      {nullptr, nullptr, "pt_PT", nullptr, TLanguage::portuguese, "apelido"},
      {"pt", nullptr, "en_US.UTF-8", nullptr, TLanguage::portuguese, "apelido"},
      {nullptr, "pt_BR", "en_GB", nullptr, TLanguage::portuguese, "apelido"},
      {nullptr, nullptr, "en_US.UTF-8", nullptr, TLanguage::english, "nickname"},
      {nullptr, nullptr, "de_DE", nullptr, TLanguage::english, "nickname"},
      {"C", nullptr, "pt_BR", nullptr, TLanguage::english, "nickname"},
      {nullptr, nullptr, nullptr, nullptr, TLanguage::english, "nickname"},
      {nullptr, nullptr, "pt_BR", "en", TLanguage::english, "nickname"},
      {nullptr, nullptr, "en_US", "pt", TLanguage::portuguese, "apelido"},
      {nullptr, nullptr, "en_US", "klingon", TLanguage::english, "nickname"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.messages ? c.messages : "-") + " " +
                 (c.lang ? c.lang : "-") + " kept " + (c.kept ? c.kept : "-"));
    Locale(c.all, c.messages, c.lang);
    {
      auto kept = kit_.Settings();
      if (c.kept)
        kept->setValue("ui/language", c.kept);
      else
        kept->remove("ui/language");
    }
    TForm1& f = OpenChoosing();
    EXPECT_EQ(CurrentLanguage(), c.language);
    EXPECT_EQ(f.lbNick->text(), c.nick);
    // The window is closed and Portuguese set again, so each case opens from the same starting
    // point.
    kit_.form.reset();
    SetLanguage(TLanguage::portuguese);
  }
}

TEST_F(LanguageTest, TheSwitchRetranslatesEveryVisibleTextAndBack) {
  TForm1& f = kit_.Open();
  // Two servers announced to the lobby, so the list has rows whose figures must be translated too.
  f.client.Datagram("inf:sala A|2|1|3|6|512|", "127.0.0.10");
  f.client.Datagram("inf:sala B|0|0|0|0|512|", "127.0.0.11");
  // Lets the datagrams reach the list before any text is read.
  QApplication::processEvents();

  // The lobby, then a game with figures, then the keys page: each read in both languages.
  const auto lobby = [&] {};
  const auto game = [&] {
    kit_.EnterAndTakeSlot2();
    f.client.Datagram(MsgNik(2, "ana"), "127.0.0.1");
    f.client.Datagram(MsgPts(2, 5, 1, 0), "127.0.0.1");
  };
  const auto keys = [&] {
    QTest::mouseClick(f.btCon, Qt::LeftButton);  // out of the game
    QTest::mouseClick(f.btKeys, Qt::LeftButton);
  };
  struct TScene {
    const char* name;
    std::function<void()> set;
    // Some texts as they must read in each language.
    std::map<QString, std::pair<QString, QString>> expected;
  };
  // The scenes run in order on one window: the game is entered from the lobby, and the keys page
  // is reached by leaving that game.
  const TScene scenes[] = {
      {"lobby",
       lobby,
       {{"lbNick", {"apelido", "nickname"}},
        {"lbPword", {"senha", "password"}},
        {"lbCon", {"entrar", "enter"}},
        {"lbMdo", {"modo 1", "mode 1"}},
        {"lbServer", {QString::fromUtf8("endere\u00E7o do servidor"), "server address"}},
        {"Aviso", {QString::fromUtf8("mapa.bmp n\u00E3o abre"), "mapa.bmp does not open"}},
        {"Servers[0]",
         {QString::fromUtf8("sala A  \u00B7  127.0.0.10  \u00B7  2/4 + 1 rob\u00F4, 3 na fila"),
          QString::fromUtf8("sala A  \u00B7  127.0.0.10  \u00B7  2/4 + 1 robot, 3 in the line")}},
        {"btKeys", {"teclas e controle", "keys and gamepad"}},
        {"btLang", {"English", QString::fromUtf8("Portugu\u00EAs")}},
        {"Fim tip", {"Fechar o korvane (clique duas vezes)", "Close korvane (click twice)"}}}},
      {"game",
       game,
       {{"lbCon", {"sair", "leave"}},
        {"Stk", {"Ok", "OK"}},
        {"Pontos2", {"5 pts", "5 pts"}},
        {"Acertos2", {"1 acerto", "1 hit"}},
        {"btCon tip",
         {"Sair do jogo (a janela fica aberta)", "Leave the game (the window stays open)"}}}},
      {"keys page",
       keys,
       {{"KeysTitle", {"Teclas e controle", "Keys and gamepad"}},
        {"lbKey_fire", {"atirar", "fire"}},
        {"lbKey_turretLeft", {QString::fromUtf8("torre \u00E0 esquerda"), "turret left"}},
        {"key_fire_0", {QString::fromUtf8("Espa\u00E7o"), "Space"}},
        {"pad_fire_1", {"A", "A"}},
        {"pad_forward_1",
         {QString::fromUtf8("direcional \u2191"), QString::fromUtf8("d-pad \u2191")}},
        {"KeysDefaults", {QString::fromUtf8("restaurar padr\u00F5es"), "restore defaults"}},
        {"KeysLanguage", {"English", QString::fromUtf8("Portugu\u00EAs")}}}},
  };
  // Texts the same in both languages: names, figures, keys and buttons named alike.
  const auto alike = [](const QString& text) {
    // Names, figures, pad and key names, arrows and plain numbers read the same in both languages.
    // They are exempt from the check that every text changed, and only from that one.
    static const QStringList same = {"5 pts", "ana", "A",     "B",   "X",          "Y",    "LB",
                                     "RB",    "LT",  "RT",    "L3",  "R3",         "Back", "Guide",
                                     "Start", "Tab", "Enter", "M",   "-",          "+",    "=",
                                     "F1",    "F2",  "F3",    "...", "Volume: 60%"};
    return same.contains(text) || text.contains(QStringLiteral("\u2191")) ||
           text.contains(QStringLiteral("\u2193")) || text.contains(QStringLiteral("\u2190")) ||
           text.contains(QStringLiteral("\u2192")) || text.toInt() != 0 || text == "0";
  };
  for (const TScene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    scene.set();
    const auto portuguese = VisibleTexts(f);
    QAbstractButton* language =
        f.Abook->currentWidget() == f.KeysPage ? f.KeysPage->Language : f.btLang;
    // The button shows only where the lobby is; in a game the switch comes from elsewhere.
    if (language->isVisible())
      QTest::mouseClick(language, Qt::LeftButton);
    else
      f.SwitchLanguage(TLanguage::english);
    ASSERT_EQ(CurrentLanguage(), TLanguage::english);
    const auto english = VisibleTexts(f);
    for (const auto& [name, texts] : scene.expected) {
      SCOPED_TRACE(name.toStdString());
      // Checks that the expected widget is shown at all before its texts are compared.
      ASSERT_EQ(portuguese.count(name), 1u);
      EXPECT_EQ(portuguese.at(name), texts.first);
      EXPECT_EQ(english.at(name), texts.second);
    }
    // Nothing the window shows stays in Portuguese.
    ASSERT_EQ(english.size(), portuguese.size());
    for (const auto& [name, text] : portuguese)
      if (!alike(text)) {
        EXPECT_NE(english.at(name), text) << name.toStdString();
      }
    // And back: the Portuguese there was, to the letter.
    f.SwitchLanguage(TLanguage::portuguese);
    // Switching back must give exactly the texts captured before, not a fresh translation that
    // differs.
    EXPECT_EQ(VisibleTexts(f), portuguese);
  }
  // The choice is kept.
  f.SwitchLanguage(TLanguage::english);
  // The last switch is saved as "en", the same value a kept choice is read from when the window
  // opens.
  EXPECT_EQ(kit_.Settings()->value("ui/language").toString(), "en");
}

// SetLanguage is called without going through the form. The window picks the change up from the
// event it receives, which the event loop delivers later, so QTRY_COMPARE waits for it.
TEST_F(LanguageTest, ALanguageInstalledElsewhereReachesTheWindowByItsChangeEvent) {
  TForm1& f = kit_.Open();
  SetLanguage(TLanguage::english);
  QTRY_COMPARE(f.lbNick->text(), QStringLiteral("nickname"));
  // The keys page is retranslated as well, though it is not the page on screen.
  EXPECT_EQ(f.KeysPage->Defaults->text(), "restore defaults");
  SetLanguage(TLanguage::portuguese);
  QTRY_COMPARE(f.lbNick->text(), QStringLiteral("apelido"));
}

// Server texts arrive in cp1252. In Portuguese they are shown decoded as they came. In English the
// known ones are translated, carrying over numbers and names such as "3" and "eva", and unknown
// ones are shown decoded. "Ok!" is unknown: "Ok" alone is a known text.
TEST_F(LanguageTest, TheServersTextsInThePlayersLanguageWhenKnown) {
  struct TCase {
    std::string cp1252;
    const char* english;  // UTF-8
  };
  const TCase cases[] = {
      {"Esse nick j\xE1 existe!", "That nickname already exists!"},
      {"Esse nick j\xE1 existe! (senha errada?)",
       "That nickname already exists! (wrong password?)"},
      {"Servidor cheio", "Server full"},
      {"Acesso bloqueado", "Access blocked"},
      {"Apelido longo demais (at\xE9 32 letras)", "Nickname too long (32 letters at most)"},
      {"Chat cheio, mensagem n\xE3o entregue", "Chat full, message not delivered"},
      {"Ok", "OK"},
      {"Procurando servidor...", "Looking for a server..."},
      {"Na fila: 3", "In the line: 3"},
      {"Na fila: 3 \xB7 assistindo eva", "In the line: 3 \u00B7 watching eva"},
      {"Servidor desconhecido: x.lan", "Unknown server: x.lan"},
      {"Mensagem inv\xE1lida do servidor (tnk)", "Invalid message from the server (tnk)"},
      {"Volume: 80%", "Volume: 80%"},
      // Unknown texts as they came, accents and all.
      {"Manuten\xE7\xE3o \xE0s 22h", "Manuten\u00E7\u00E3o \u00E0s 22h"},
      {"Ok!", "Ok!"},
      {"", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.cp1252);
    // The language is set before each call, since ShownText depends on the current one.
    SetLanguage(TLanguage::portuguese);
    EXPECT_EQ(ShownText(c.cp1252), FromCp1252(c.cp1252));
    SetLanguage(TLanguage::english);
    EXPECT_EQ(ShownText(c.cp1252), QString::fromUtf8(c.english));
  }
  // The lobby's figures in Portuguese are the client's own, to the letter.
  SetLanguage(TLanguage::portuguese);
  // In Portuguese the lobby's figures must match the server list's own text exactly, with and
  // without robots and a line.
  for (const TServerEntry& e : {TServerEntry{"a", "x", 2, 1, 3}, TServerEntry{"a", "x", 0, 0, 0},
                                TServerEntry{"a", "x", 4, 2, 11}})
    EXPECT_EQ(ServerFigures(e), FromCp1252(TServerList::Figures(e)));
}

}  // namespace
}  // namespace kv::cli
