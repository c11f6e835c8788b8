// korvane: the game client. No configuration: the battlefield and the photos are read from the
// player's data folder (ClientSettings.h), then from beside the program.
//   korvane              plays with sound
//   korvane --no-sound   opens no sound device at all
//   korvane --server HOST   lists that server too (a host name or an IPv4 address)
//   korvane --help, --version   tell about it
// --help and the refusal of an unknown option speak the language of the system's locale, as
// the window does until the player chooses another.
#include <QApplication>
#include <QLoggingCategory>
#include <QTranslator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "KvVersion.h"
#include "client/window/ClientSettings.h"
#include "client/window/GameWindow.h"
#include "client/window/Language.h"
#include "protocol/transport/LocalAddress.h"

int main(int argc, char* argv[]) {
  // The arguments first: --help, --version and a bad one end the program before Qt starts.
  QTranslator english;
  const bool inEnglish =
      kv::cli::LanguageOfLocale(kv::cli::MessagesLocale()) == kv::cli::TLanguage::english &&
      kv::cli::LoadEnglish(english);
  const auto say = [&](const char* source) {
    const QString shown = inEnglish ? english.translate("korvane", source) : QString();
    return (shown.isEmpty() ? QString::fromUtf8(source) : shown).toUtf8();
  };
  const QByteArray usage =
      say(QT_TRANSLATE_NOOP("korvane",
                            "uso: korvane [--no-sound] [--server HOST] [--help] "
                            "[--version]\n"));
  bool sound = true;
  const char* server = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--no-sound") {
      sound = false;
    } else if (a == "--server" && i + 1 < argc) {
      server = argv[++i];
    } else if (a == "--version") {
      std::printf("korvane %s\n", kKorvaneVersion);
      return 0;
    } else if (a == "--help" || a == "-h") {
      std::fputs(usage.constData(), stdout);
      std::fputs(
          say(QT_TRANSLATE_NOOP(
                  "korvane",
                  "\nO cliente do jogo korvane: uma batalha de tanques para at\u00E9 quatro "
                  "jogadores numa rede local.\nEle lista os servidores (srvKV) que respondem na "
                  "sua sub-rede, e os digitados.\nSeus arquivos (mapa.bmp, as fotos dos jogadores "
                  "<apelido>.jpg) s\u00E3o lidos da pasta do jogador\n($XDG_DATA_HOME/korvane, "
                  "~/.local/share/korvane se nada for dito) antes dos que\nest\u00E3o ao lado "
                  "dele.\nO idioma segue o do sistema (portugu\u00EAs para pt*, ingl\u00EAs para "
                  "os "
                  "outros)\nat\u00E9 que o jogador escolha outro na "
                  "janela.\n\nOp\u00E7\u00F5\u0065s"
                  ":\n  --no-sound              n\u00E3o abre nenhum dispositivo de som\n  "
                  "--server "
                  "HOST           lista tamb\u00E9m esse servidor (um nome de m\u00E1quina ou um "
                  "endere\u00E7o IPv4)\n  --help                  este texto\n  --version        "
                  "       a vers\u00E3o\n"))
              .constData(),
          stdout);
      return 0;
    } else {
      std::fputs(say(QT_TRANSLATE_NOOP("korvane",
                                       "korvane: op\u00E7\u00E3o desconhecida "
                                       "\"%1\"\n"))
                     .replace("%1", argv[i])
                     .constData(),
                 stderr);
      std::fputs(usage.constData(), stderr);
      return 2;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("korvane"));
  // A broken photo is told once, by the client's own line; the JPEG reader would add a line of
  // its own at every try.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false"));

  kv::cli::TFormOptions options;
  options.sound = sound;
  if (server != nullptr) options.server = QString::fromLocal8Bit(server);
  // The volume, the mute, the keys and the language are kept in the user's settings
  // (~/.config/korvane/korvane.conf).
  QApplication::setOrganizationName(QStringLiteral("korvane"));
  options.exeDir = QCoreApplication::applicationDirPath().toStdString() + "/";
  options.playerDir = kv::cli::PlayerDataFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  options.seed =
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
  options.netAddress = kv::LocalAddress();
  options.chooseLanguage = true;
  options.gamepad = true;

  kv::cli::TForm1 form(std::move(options));
  form.ShowOnScreen();
  return QApplication::exec();
}
