#pragma once
// The korvane client: a thin conductor over its rooms, free of widgets and sockets. The window
// turns each event into what it means (a datagram, a frame's time, the connection's watch, what the
// player does: enter or leave, change the mode, quit, a key) and shows what Ui() describes, the
// panels and the back buffer; everything that leaves goes through TClientPort. The rooms:
//   TSession      the connection: state, addresses, slot, place, status line (no Qt)
//   TWorldMirror  the world as the server's tick messages tell it (no Qt)
//   TView         panels, renderer, effects, overlay, battlefield and back buffer
//   THitFeed      the hit feed and the round's banner (no Qt)
// Each datagram is decoded once (DecodeServerMessage); the session takes its part first (and
// may drop it), then the effects, the mirror and the panels theirs. A frame ("frm:", a whole
// tick in one datagram) is split into its messages first, each taken as if it came alone.
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/ChatFeed.h"
#include "client/core/HitFeed.h"
#include "client/core/Mirror.h"
#include "client/core/Motion.h"
#include "client/core/Prediction.h"
#include "client/core/ServerList.h"
#include "client/core/Session.h"
#include "client/view/Overlay.h"
#include "client/view/Pictures.h"
#include "client/view/View.h"
#include "protocol/wire/Clock.h"
#include "protocol/wire/ServerMessage.h"

namespace kv {

class TClientPort {
 public:
  virtual ~TClientPort() = default;
  virtual void SendDatagram(const std::string& host, std::string_view bytes) = 0;
  // A conversion, datagram, picture or photo error: one line on standard error. What the player
  // sees of it is TClientUi::notice.
  virtual void ReportError(const std::string& text) = 0;
  // What Ui() describes, the panels or the radar changed: the window brings its controls up to
  // date.
  virtual void UiChanged() = 0;
  // A frame is finished on the back buffer: show it.
  virtual void FramePresented() = 0;
  // Let the window paint what is waiting, then end the program.
  virtual void Quit() = 0;
};

// What the player can do with the buttons; each is pressed, then released.
enum class TAction { enterOrLeave, changeMode, quit };

// What the window shows: the one description it reads.
struct TClientUi {
  std::string status;                 // the status line
  bool credentialsEditable = true;    // nickname and password: editable while not entered
  std::string enterLabel = "entrar";  // "entrar" / "sair"
  int mode = 1;                       // display mode 1, 2 or 3
  std::string modeLabel = "modo 1";   // "modo 1" / "modo 2" / "modo 3"
  bool serverKnown = false;           // the light: aqua when the server is known, else red
  bool viewShown = false;  // the battlefield view (in a game, or the keys' help); else the lobby
  bool framesOnTimer = false;    // display mode 2: a frame on each 40 ms
  bool framesOnRefresh = false;  // display mode 3: a frame on each refresh of the screen
  bool radarTrails = true;       // the radar draws the dots' trails
  std::string notice;  // a short line about a file or datagram that could not be used; "" none
  // The buttons held down (the radar's shows down while its trails are off).
  bool enterPressed = false, modePressed = false, quitPressed = false;
};

inline constexpr std::int64_t kNoticeMs = 5000;       // a notice stays this long
inline constexpr std::int64_t kFaultRepeatMs = 1000;  // one report per kind of fault
// The quit button ends the program only on a second press within this time.
inline constexpr std::int64_t kQuitAgainMs = 3000;
inline constexpr std::string_view kStatusQuitAgain = "Clique de novo para sair";
// Between the place in the line and the nickname of the tank watched.
inline constexpr std::string_view kStatusWatching = " \xB7 assistindo ";
// F1, which shows and hides the keys (the virtual-key code of the system's F1).
inline constexpr int vkF1 = 112;
// The chat line's keys (the system's virtual-key codes).
inline constexpr int vkBack = 8, vkReturn = 13, vkEscape = 27;
// The probe for the server list, exactly, without an envelope.
inline constexpr std::string_view kInfProbe = "inf:";

class TClient;

// The seam for what follows the game without taking part in it (sounds, scores, recordings):
// the conductor calls every observer with each datagram the session hears, decoded, before the
// rooms take it, and with each of the session's events once the rooms have followed it. What an
// observer may read of the client is its const side (World(), OwnSlot(), CameraCentre(), Ui()).
class TClientObserver {
 public:
  virtual ~TClientObserver() = default;
  virtual void OnServerMessage(const TClient& /*client*/, const TDecodedMessage& /*message*/) {}
  // After the session and the other rooms followed it (TSession::State() tells where it is).
  virtual void OnSessionEvent(const TClient& /*client*/, TSessionEvent /*event*/) {}
};

struct TWorldPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const TWorldPoint&) const = default;
};

class TClient : private TSessionPort {
 public:
  // exeDir ends with '/'; ownAddress is the machine's own address (LocalAddress); the time is
  // read from clock (the steady clock when empty).
  TClient(TClientPort& port, const TPictures& pictures, std::string exeDir, std::string ownAddress,
          std::uint32_t seed, TClock clock = {});

  // ---- events ----
  void Datagram(std::string_view bytes, const std::string& fromIp);
  // A datagram over the transport's limit was dropped.
  void OversizeDatagram(const std::string& fromIp);
  // Display mode 2: a frame on each 40 ms.
  void TimedFrame();
  // Display mode 3: the screen is about to refresh; a frame is drawn with tanks and bullets
  // moved on for the part of the tick that has passed (TMotion). Nothing is drawn while the view
  // does not show (not in a game, no keys' help).
  void RefreshFrame();
  // The connection watch, called often (a few times a second): repeats the search, notices a
  // silent server and asks it again, and ends a notice whose time is up.
  void Watch();

  // ---- what the player does ----
  // Enters the game with the nickname and password (to the server chosen in the list, or by a
  // search when the list is empty), or leaves it.
  void EnterOrLeave();
  // The next display mode: mode 1 (a frame on each tick's "mtl"), 2 (a frame on each 40 ms),
  // 3 (a frame on each refresh of the screen, with motion between ticks), then 1 again.
  void ChangeMode();
  // The radar's trails on or off.
  void ToggleRadarTrails();
  // A first call asks for a second one (kStatusQuitAgain on the status line); a second within
  // kQuitAgainMs signs off, and the release of that press ends the program.
  void Quit();
  // The button of action is let go.
  void Released(TAction action);
  // True when the key is consumed (never reaches the focused field). A player waiting in the
  // line chooses the tank to watch with '1'..'4' (a present tank) or Left/Right (the next
  // present one); F1 shows and hides the keys over the view.
  // While in a tank or in the line, Return opens the chat line; while it is open every key is
  // its own (Return sends "msg:TEXT", Escape closes it, Back rubs out) and none steers.
  bool KeyDown(int key, bool ctrl);
  // Text typed while the chat line is open (cp1252); ignored otherwise. Control codes are
  // dropped and the line stops at TChatFeed::kMaxTyped characters.
  void ChatType(std::string_view text);
  bool ChatOpen() const { return chatOpen_; }
  const std::string& ChatText() const { return chatText_; }
  // ---- the server list (while not in a game) ----
  // The player's choice of a row.
  void SelectServer(int row);
  // A typed address (IPv4, resolved by the window): probed directly and listed.
  void AddServerAddress(const std::string& address);
  // The server used last: selected first when it answers.
  void SetPreferredServer(std::string address) { servers_.SetPreferred(std::move(address)); }
  const TServerList& Servers() const { return servers_; }
  const TChatFeed& Chat() const { return chat_; }
  // Tab pressed or released: while it is held in a game the scoreboard shows over the view (from
  // the next frame on). True when the key is the game's (it moves no focus then).
  bool ScoreboardKey(bool down);
  // The nickname and the password the player typed (cp1252), whenever they change.
  void SetCredentials(std::string nick, std::string password);

  // ---- routines ----
  void RenderFrame();
  // The player's own folder (ending with '/'; empty: none), where the battlefield and the photos
  // are looked for before exeDir.
  void SetPlayerFolder(std::string dir) { view_.SetPlayerFolder(std::move(dir)); }
  // Loads "mapa.bmp" from the player's folder or else exeDir as the battlefield; errors are
  // reported once.
  void LoadBattlefield();
  // A battlefield from elsewhere (RGB32, 2048 x 2048).
  void SetBattlefield(QImage battlefield) { view_.SetBattlefield(std::move(battlefield)); }
  // Tells a fault on standard error (text) and for kNoticeMs in the notice line (notice, short),
  // unless this kind was told less than kFaultRepeatMs ago (kind "" is always told).
  void ReportFault(const std::string& kind, const std::string& text, const std::string& notice);
  // How the panels decode photos (see TPanels::decodeAsync); unset: at once, here.
  void SetPhotoDecoder(decltype(TPanels::decodeAsync) decode);
  void AddObserver(TClientObserver& observer);

  // ---- the display mode (1..3; the window keeps the last one used) ----
  void SetDisplayMode(int mode);
  int DisplayMode() const { return mode_; }
  // The world the last frame showed: the mirror, or in mode 3 the mirror moved on between ticks.
  const TWorldState& Shown() const { return shown_; }
  const TMotion& Motion() const { return motion_; }
  // One's own tank ahead of the server: moved for each key as it is sent, drawn at once.
  const TPrediction& Prediction() const { return prediction_; }

  // ---- the view on a large screen ----
  void SetViewScale(int quarters) { view_.SetScaleQuarters(quarters); }
  int ViewScale() const { return view_.ScaleQuarters(); }

  // ---- what the window and the observers read ----
  TClientUi Ui() const;
  const TSession& Session() const { return session_; }
  const TWorldState& World() const { return mirror_.State(); }
  const TView& View() const { return view_; }
  const THitFeed& Feed() const { return feed_; }
  // What the next frame draws over the view, at the clock's time.
  TOverlay Overlay() const;
  int OwnSlot() const { return session_.Slot(); }
  // The world point at the centre of the view: the own tank's, or the watched one's.
  TWorldPoint CameraCentre() const;
  // The tank the view follows: the own one, else the one chosen to watch, else slot 1.
  int CameraSlotNow() const { return CameraSlot(session_.Slot(), watched_); }
  // The tank a player without one chose to watch (0: none chosen, slot 1 is followed).
  int Watched() const { return watched_; }
  bool KeysShown() const { return keys_; }

  // The client's time in milliseconds, on the clock it was given.
  std::int64_t NowMs() const { return SteadyMs(clock_); }

 private:
  // TSessionPort
  void SendDatagram(const std::string& host, std::string_view bytes) override;
  void SessionEvent(TSessionEvent event) override;
  void SessionShownChanged() override;
  void TankKeySent(std::string_view code) override;
  // The own tank as the prediction has it, over the world a frame shows (fine: mode 3's places).
  void ShowPrediction(TWorldState& shown, TFinePositions* fine) const;

  void TakeMessage(const TDecodedMessage& d);
  // "inf:" to the subnet and to each typed address.
  void SendProbes();
  // The game is over for this client, or its server restarted: panels, figures and news go.
  void ForgetGame();
  // An answer to the list's probe ("inf:") from fromIp: listed while not in a game; false for
  // any other message.
  bool TakeProbeAnswer(const TDecodedMessage& d, const std::string& fromIp);
  void ReportBadMessage(const TDecodedMessage& d);
  // The status line: the session's, with whom the view follows while waiting in the line, or
  // the quit button's question.
  std::string StatusLine() const;
  // The watched tank left: the first present one is watched (none present: the choice goes).
  void FollowWatched();
  // The next present tank after from in direction step (+1 or -1), 0 when none is present.
  int NextPresent(int from, int step) const;

  TClientPort& port_;
  std::mt19937 rng_;
  TSession session_;
  TWorldMirror mirror_;
  TView view_;
  THitFeed feed_;
  TChatFeed chat_;
  TServerList servers_;
  bool chatOpen_ = false;
  std::string chatText_;     // cp1252
  bool scoreboard_ = false;  // Tab held in a game
  bool keys_ = false;        // F1: the keys shown over the view
  int watched_ = 0;          // the tank chosen to watch from the line, 0 none
  bool quitAsked_ = false;   // the quit button was pressed once, at quitAskedMs_
  std::int64_t quitAskedMs_ = 0;
  bool quitting_ = false;  // the second press came: its release ends the program
  std::vector<TClientObserver*> observers_;
  const TClock clock_;
  const TClock nowMs_;  // NowMs, for the rooms that read the time only when they need it
  int mode_ = 1;  // display mode: frames from "mtl" (1), every 40 ms (2), the screen's refresh (3)
  TMotion motion_;
  TPrediction prediction_;
  TWorldState shown_{};
  TFinePositions fine_{};  // in mode 3: where the last frame placed tanks, bullets and camera
  bool enterPressed_ = false, modePressed_ = false, quitPressed_ = false;
  std::string notice_;
  std::int64_t noticeUntilMs_ = 0;
  std::map<std::string, std::int64_t> lastFaultMs_;  // kind of datagram fault -> last report
};

}  // namespace kv
