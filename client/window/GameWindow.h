#pragma once
// The korvane window: every control at its place, the components UDP1 and Timer1, and the
// forwarding of each event to the client's conductor (TClient), which answers through
// TClientPort. The controls show TClient::Ui(), the view's panels and its back buffer; the window
// never changes a room.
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
#include <vector>

#include "client/sound/GameSound.h"
#include "client/view/Client.h"
#include "client/view/Layout.h"
#include "client/window/Controls.h"
#include "protocol/transport/Udp.h"
#include "protocol/wire/GameRules.h"

namespace kv::cli {

struct TFormOptions {
  std::string exeDir;      // ends with '/'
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
  // The logic's clock in milliseconds; the steady clock when empty.
  std::function<std::int64_t()> clockMs;
  // Play sound (the program, unless --no-sound); window tests stay silent.
  bool sound = false;
  // Where the volume and the mute are kept; the user's settings when empty.
  QString settingsFile;
  // --server HOST: a server (host name or IPv4 address) probed directly and selected first.
  QString server;
};

// Qt key to the virtual-key code the logic knows (letters and digits keep their ASCII code).
int VirtualKey(int qtKey);

class TForm1 : public QWidget, private TClientPort, private TClientObserver {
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
  int ScaleQuarters() const { return quarters_; }
  // Where the window puts its parts on the screen it was made for (Layout.h).
  const TWindowLayout& Layout() const { return layout_; }

  // How many errors went to standard error.
  int ErrorCount() const { return errorCount_; }

  // The sound; null with --no-sound.
  TGameSound* Sound() { return sound_.get(); }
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
  void SyncFigures();
  void SyncServers();
  // A typed or given server: resolved (IPv4 or host name) and probed; false when unknown.
  bool AddServer(const QString& host);
  void PlaceFigure(QLabel* label, bool right, int y);
  void PlaceSizedLabel(QLabel* label, int x, int y, bool rightAligned);

  // The parts of the window stand where the layout puts them on the screen; should the window
  // be of another size, those anchored right or bottom keep their distance to its edges.
  struct TAnchor {
    QWidget* widget;
    QRect place;  // in the layout, on the screen
    bool right, bottom;
  };
  std::vector<TAnchor> anchors_;
  TWindowLayout layout_;
  QSize screenSize_;  // the screen the layout was made for

  // ---- scaling on a large screen: controls keep their designed geometry in a property and
  // stand at it times the scale; fonts are made at the scaled size, pictures scaled smoothly ----
  int Scaled(int designed) const;
  QRect Scaled(const QRect& designed) const;
  void Place(QWidget* w, const QRect& designed);
  void PlaceAt(QWidget* w, const QPoint& designed);
  static QRect Designed(const QWidget* w);
  QFont Font(const char* family, int pixels, bool bold) const;
  QPixmap Picture(const QImage& image) const;
  QImage ScaledImage(const QImage& image) const;
  int quarters_ = 4;
  TFormOptions options_;
  const TPictures& pictures_;
  int errorCount_ = 0;
  bool initialised_ = false;  // the drawing view has loaded its battlefield
  std::unique_ptr<TGameSound> sound_;
  QString soundLine_;
  std::string savedServer_;  // the last server used, as kept in the settings  // shown in the
                             // status line in place of the logic's, while set
  QTimer soundLineTimer_;
  int savedMode_ = 0;              // the display mode as kept in the settings
  std::int64_t refreshIndex_ = 0;  // the refresh (periods since the clock's epoch) last aimed at
  // Aims Refresh at the next multiple of the refresh period.
  void ScheduleRefresh();
  // What the sound hears from: the own slot, the camera (the own tank, else the watched one), the
  // tanks.
  TScene Scene() const;
  std::unique_ptr<QSettings> Settings() const;
  // TClientObserver: the sound follows the game (observed only when there is sound).
  void OnServerMessage(const TClient& client, const TDecodedMessage& message) override;
  void OnSessionEvent(const TClient& client, TSessionEvent event) override;
  // Photos are decoded here, off the window's thread. Last, so that it is gone (its work done)
  // before anything its answers would touch.
  QThreadPool photoPool_;
};

}  // namespace kv::cli
