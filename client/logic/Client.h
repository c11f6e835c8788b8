#pragma once
// The korvane client's logic, free of widgets and sockets: the window forwards each event
// (a datagram, a tick of Timer1, a button press or release, a key) and mirrors TClientUi and the
// pictures on its controls; everything that leaves goes through TClientPort.
#include <QImage>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include "Effects.h"
#include "Mirror.h"
#include "Panels.h"
#include "Pictures.h"
#include "Renderer.h"

namespace kv {

class TClientPort {
 public:
  virtual ~TClientPort() = default;
  virtual void SendDatagram(const std::string& host, std::string_view bytes) = 0;
  // A conversion, datagram, picture or photo error: one line on standard error. What the player
  // sees of it is TClientUi::notice.
  virtual void ReportError(const std::string& text) = 0;
  // TClientUi, the panels or the radar changed: the window brings its controls up to date.
  virtual void UiChanged() = 0;
  // A frame is finished on the back buffer: show it.
  virtual void FramePresented() = 0;
  // Let the window paint what is waiting, then end the program.
  virtual void Quit() = 0;
};

// What the controls show, as the logic sets it.
struct TClientUi {
  enum TLook { lookUp, lookDown };
  std::string stk;               // status line
  bool fieldsEnabled = true;     // Nick and Pword; enabled means not connected
  std::string lbCon = "entrar";  // "entrar" / "sair"
  std::string lbMdo = "modo 1";  // "modo 1" / "modo 2"
  bool ledAqua = false;          // Led fill: aqua when the server is known, else red
  int page = 2;                  // Abook page: 0 battlefield, 2 empty
  bool timer1Enabled = false;    // display mode 2
  bool radarOn = true;
  std::string notice;  // a short line about a file or datagram that could not be used; "" none
  TLook btCon = lookUp, btMdo = lookUp, btRad = lookUp, fim = lookUp;
};

inline constexpr std::string_view kStkNoNetwork = "Sem rede";
inline constexpr std::string_view kStkTooLong = "Apelido ou senha longos demais";
inline constexpr std::string_view kStkOk = "Ok";
inline constexpr std::string_view kStkNoAnswer = "Servidor n\xE3o responde";
inline constexpr std::string_view kStkQueue = "Na fila: ";  // followed by the place

// The connection watch (Timer2Timer), in milliseconds of the client's clock.
inline constexpr std::int64_t kSearchRepeatMs = 2000;  // "srv:" again while nobody answers
inline constexpr std::int64_t kSilenceMs = 3000;       // the known server counts as gone
inline constexpr std::int64_t kNoticeMs = 5000;        // a notice stays this long
inline constexpr std::int64_t kFaultRepeatMs = 1000;   // one report per kind of fault

// Virtual-key codes of the keys the game uses.
enum TKey { vkSpace = 32, vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40 };

class TClient {
 public:
  // exeDir ends with '/'; netAddress is the machine's own address (LocalAddress).
  TClient(TClientPort& port, const TPictures& pictures, std::string exeDir, std::string netAddress,
          std::uint32_t seed);

  // ---- events ----
  void UDP1DataReceived(std::string_view bytes, const std::string& fromIp);
  // A datagram over the transport's limit was dropped.
  void UDP1Oversize(const std::string& fromIp);
  void Timer1Timer();
  // The connection watch, called often (a few times a second): repeats the search, notices a
  // silent server and asks it again, and ends a notice whose time is up.
  void Timer2Timer();
  void btConMouseDown();
  void btConMouseUp();  // release on btCon
  void btMdoMouseDown();
  void btMdoMouseUp();
  void btRadMouseDown();
  void FimMouseDown();
  void FimMouseUp();
  // True when the key is consumed (never reaches the focused field).
  bool FormKeyDown(int key, bool ctrl);

  // ---- routines ----
  // Nothing goes out while remoteHost is empty, nor an envelope over one datagram.
  void SendCommand(std::string_view command);
  // False, with nothing sent, when netAddress holds no ".".
  bool FindServer();
  void RenderFrame();
  // Loads "mapa.bmp" from exeDir into battlefieldSurface; errors are reported once.
  void LoadBattlefield();
  // Tells a fault on standard error (text) and for kNoticeMs in the notice line (notice, short),
  // unless this kind was told less than kFaultRepeatMs ago (kind "" is always told).
  void ReportFault(const std::string& kind, const std::string& text, const std::string& notice);

  // ---- the view on a large screen ----
  // The battlefield view drawn at quarters / 4 (4: as designed); the back buffer takes the
  // scaled size, the world seen stays 800 x 400.
  void SetViewScale(int quarters);
  int ViewScale() const { return renderer_.ScaleQuarters(); }
  // Scales the battlefield for the view ahead of the first frame (LoadBattlefield calls it).
  void PrepareScaledBattlefield();

  // ---- state ----
  // The clock in milliseconds (steady); tests set their own.
  std::function<std::int64_t()> clockMs;
  std::int64_t NowMs() const;

  std::string nickText;   // text of Nick, kept up to date by the window
  std::string pwordText;  // text of Pword
  TClientUi ui;
  TWorldMirror mirror;
  std::int32_t ownSlot = 0;
  std::string exeDir;
  std::string netAddress;
  std::string remoteHost;        // RemoteHost of UDP1; empty: SendCommand sends nothing
  std::string serverIp;          // sender of the "srv:" answer; once set, other senders are dropped
  bool searching = false;        // a discovery is out and no "srv:" answer has been taken yet
  bool serverLost = false;       // the known server went silent; it is being asked again
  int queuePlace = 0;            // the place in the line from the last "fla:", 0 when not waiting
  std::int64_t lastHeardMs = 0;  // the last datagram from the known server
  std::int64_t lastAskMs = 0;    // the last "srv:" sent
  std::int64_t noticeUntilMs = 0;

  std::mt19937 rng;
  TPanels panels;
  QImage battlefieldSurface;  // "mapa.bmp"; null when loading failed
  QImage backBuffer;          // 800 x 400 RGB32, times the view's scale
  TEffects effects;           // hit explosions and flashes, drawn over the mirror

 private:
  void HandleMessage(const TDecodedMessage& decoded, const std::string& fromIp);
  // Logged in, in a tank or in the line: the server is known and should keep talking.
  bool Watching() const;
  void AskServer(std::int64_t now);
  std::string StatusOfThePlace() const;

  std::map<std::string, std::int64_t> lastFaultMs_;  // kind of datagram fault -> last report

  TClientPort& port_;
  TRenderer renderer_;
};

}  // namespace kv
