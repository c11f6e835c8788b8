#pragma once
// The korvane window: every control at its place, the components UDP1 and Timer1, and the
// forwarding of each event to the client's conductor (TClient) as what it means for the game
// (the controls' handlers keep their names here, and call the player's verbs), which answers
// through TClientPort. The controls show TClient::Ui(), the view's panels and its back buffer; the
// window never changes a room. Its parts in classes of their own:
//   TPlacement       where each control stands, at the window's scale (Placement.h, Layout.h)
//   VirtualKey       the key map (KeyMap.h)
//   TClientSettings  what is kept between runs (ClientSettings.h)
//   TFrameClock      the timing of display mode 3's frames (FrameClock.h)
//   TSoundBridge     the sound that follows the game (SoundBridge.h)
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/sound/GameSound.h"
#include "client/view/Client.h"
#include "client/window/ClientSettings.h"
#include "client/window/Controls.h"
#include "client/window/FrameClock.h"
#include "client/window/KeyMap.h"
#include "client/window/Layout.h"
#include "client/window/Placement.h"
#include "client/window/SoundBridge.h"
#include "protocol/transport/Udp.h"
#include "protocol/wire/Clock.h"
#include "protocol/wire/GameRules.h"

namespace kv::cli {

struct TFormOptions {
  std::string exeDir;      // ends with '/'
  std::string playerDir;   // the player's own files, looked in first (ends with '/'; empty: none)
  std::string netAddress;  // the machine's own address
  std::uint32_t seed = 0;
  // Bind UDP1 to port 9769. Window tests leave it off and talk to the logic directly.
  bool bindUdp = true;
  // When set, datagrams go here instead of out of UDP1 (tests record them).
  std::function<void(const std::string& host, std::string_view bytes)> sendHook;
  // When set, called in place of ending the application.
  std::function<void()> quitHook;
  // The pictures to show; the program's own when null.
  const TPictures* pictures = nullptr;
  // The logic's clock; the steady clock when empty.
  TClock clock;
  // Play sound (the program, unless --no-sound); window tests stay silent.
  bool sound = false;
  // Where the volume and the mute are kept; the user's settings when empty.
  QString settingsFile;
  // --server HOST: a server (host name or IPv4 address) probed directly and selected first.
  QString server;
};

// The notice when a typed or given server name resolves to no IPv4 address (cp1252).
inline constexpr std::string_view kNoticeUnknownServer = "Servidor desconhecido: ";

class TForm1 : public QWidget, private TClientPort {
  Q_OBJECT
 public:
  explicit TForm1(TFormOptions options, QWidget* parent = nullptr);
  ~TForm1() override;

  // Borderless over the whole screen, with or without a window manager.
  void ShowOnScreen();
  // Brings every control up to the logic's state.
  void SyncUi();

  TClient client;

  // ---- controls, named as the players' manual names them ----
  QLabel* Logo = nullptr;
  QWidget* Pan1 = nullptr;
  QLabel* Radar = nullptr;
  TImageButton* btRad = nullptr;
  QLineEdit* Nick = nullptr;
  QLineEdit* Pword = nullptr;
  QLabel* lbNick = nullptr;   // "apelido", under Nick
  QLabel* lbPword = nullptr;  // "senha", under Pword
  TLed* Led = nullptr;
  QLabel* Stk = nullptr;
  QLabel* Aviso = nullptr;  // the latest notice about a file or datagram, under the status line
  TImageButton* btCon = nullptr;
  QLabel* lbCon = nullptr;
  TImageButton* btMdo = nullptr;
  QLabel* lbMdo = nullptr;
  TImageButton* Fim = nullptr;
  std::array<QWidget*, kSlots + 1> Jog{};  // [1..4]
  std::array<QLabel*, kSlots + 1> Foto{};
  std::array<QLabel*, kSlots + 1> Amo{};
  std::array<QLabel*, kSlots + 1> Muni{};
  std::array<QLabel*, kSlots + 1> Nik{};
  std::array<QLabel*, kSlots + 1> Num{};   // the slot's number beside the nickname
  std::array<QWidget*, kSlots + 1> Cor{};  // the slot's colour band
  // The holder's career points and hits given, in the slot's colour, under the band; empty
  // until the server tells the slot's figures.
  std::array<QLabel*, kSlots + 1> Pontos{};
  std::array<QLabel*, kSlots + 1> Acertos{};
  QStackedWidget* Abook = nullptr;
  // The lobby, in the view's place while not in a game: the servers that answered the probe
  // (the selected one gets the log-in) and a field for an address to probe directly.
  QListWidget* Servers = nullptr;
  QLineEdit* ServerField = nullptr;
  QLabel* lbServer = nullptr;  // "endereço do servidor", over ServerField
  TDXDraw* DXDraw = nullptr;
  TUdp UDP1;
  QTimer Timer1;
  QTimer Timer2;  // the connection watch and the notice's time, four times a second
  // Display mode 3: one frame for each refresh of the screen the window is on (single shots,
  // each aimed at the next multiple of the refresh period, so that frames keep the screen's
  // rate on average).
  QTimer Refresh;
  // The refresh period of the screen the window is on, in milliseconds (60 Hz when unknown).
  double RefreshPeriodMs() const;

  // The window's scale in quarters (4: as designed); see ScaleQuartersFor.
  int ScaleQuarters() const { return placement_.Quarters(); }
  // Where the window puts its parts on the screen it was made for (Layout.h).
  const TWindowLayout& Layout() const { return placement_.Layout(); }

  // How many errors went to standard error.
  int ErrorCount() const { return errorCount_; }

  // The sound; null with --no-sound.
  TGameSound* Sound() { return sound_ ? &sound_->Sound() : nullptr; }
  // M mutes and unmutes, - and + step the volume: true when key was one of them. The status line
  // shows the new state for kSoundLineMs.
  bool SoundKey(int qtKey);
  static constexpr int kSoundLineMs = 1500;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // TClientPort
  void SendDatagram(const std::string& host, std::string_view bytes) override;
  void ReportError(const std::string& text) override;
  void UiChanged() override;
  void FramePresented() override;
  void Quit() override;

  void BuildControls();
  void BuildPanel(int n);
  void SyncPanels();
  // The panels' texts and bands in the slots' colours of the palette in use.
  void ColourPanels();
  // F2: the other palette, kept in the settings, shown at once.
  void SwitchPalette();
  // Each present tank's number beside its dot on the radar's picture as shown.
  void NumberRadarDots(QPixmap& radar) const;
  void SyncFigures();
  void SyncServers();
  // A typed or given server: an IPv4 address is probed at once; a host name is looked up without
  // holding the window, and its first IPv4 address probed when the answer comes. done(false)
  // when the name resolves to none (a notice tells the player so), done(true) once it is probed.
  void AddServer(const QString& host, std::function<void(bool)> done = {});
  void PlaceFigure(QLabel* label, bool right, int y);

  TPlacement placement_;
  TFormOptions options_;
  TClientSettings settings_;
  const TPictures& pictures_;
  int errorCount_ = 0;
  bool initialised_ = false;  // the drawing view has loaded its battlefield
  std::unique_ptr<TSoundBridge> sound_;
  QString soundLine_;        // shown in the status line in place of the logic's, while set
  std::string savedServer_;  // the last server used, as kept in the settings
  QTimer soundLineTimer_;
  int savedMode_ = 0;  // the display mode as kept in the settings
  TFrameClock frameClock_;
  // Aims Refresh at the next multiple of the refresh period.
  void ScheduleRefresh();
  // Photos are decoded here, off the window's thread. Last, so that it is gone (its work done)
  // before anything its answers would touch.
  QThreadPool photoPool_;
};

}  // namespace kv::cli
