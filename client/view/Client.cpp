#include "client/view/Client.h"

#include <cmath>
#include <variant>

#include "protocol/text/Cp1252.h"

namespace kv {

namespace {

bool ValidSlot(int n) {
  return n >= 1 && n <= kSlots;
}

}  // namespace

TClient::TClient(TClientPort& port, const TPictures& pictures, std::string exeDir,
                 std::string ownAddress, std::uint32_t seed, TClock clock)
    : port_(port),
      rng_(seed),
      session_(*this, std::move(ownAddress)),
      view_(pictures, rng_, std::move(exeDir)),
      clock_(std::move(clock)),
      nowMs_([this] { return NowMs(); }) {
  // The panels word their errors in UTF-8; reports carry cp1252 like everything else here.
  view_.Panels().onError = [this](const std::string& text, const std::string& fileName) {
    ReportFault("", ToCp1252(QString::fromStdString(text)), "Foto ileg\xEDvel: " + fileName);
  };
}

void TClient::SetPhotoDecoder(decltype(TPanels::decodeAsync) decode) {
  view_.Panels().decodeAsync = std::move(decode);
}

void TClient::AddObserver(TClientObserver& observer) {
  observers_.push_back(&observer);
}

void TClient::SetCredentials(std::string nick, std::string password) {
  session_.SetCredentials(std::move(nick), std::move(password));
}

TClientUi TClient::Ui() const {
  TClientUi ui;
  ui.status = StatusLine();
  ui.credentialsEditable = !session_.Entered();
  ui.enterLabel = session_.Entered() ? "sair" : "entrar";
  // The keys show over the view, also before entering.
  ui.viewShown = session_.Entered() || keys_;
  ui.serverKnown = session_.ServerKnown();
  ui.mode = mode_;
  ui.framesOnTimer = mode_ == 2;
  ui.framesOnRefresh = mode_ == 3;
  ui.modeLabel = "modo " + std::to_string(mode_);
  ui.radarTrails = view_.RadarOn();
  ui.notice = notice_;
  ui.enterPressed = enterPressed_;
  ui.modePressed = modePressed_;
  ui.quitPressed = quitPressed_;
  return ui;
}

std::string TClient::StatusLine() const {
  if (quitAsked_) return std::string(kStatusQuitAgain);
  std::string line = session_.Status();
  // Waiting in the line: whom the view follows, once that tank is in play and has a name.
  if (session_.StatusIsThePlace()) {
    const int camera = CameraSlotNow();
    const std::string& nick = view_.Panels().panel[static_cast<std::size_t>(camera)].nik;
    if (mirror_.Tank(camera).present != 0 && !nick.empty())
      line += std::string(kStatusWatching) + nick;
  }
  return line;
}

TWorldPoint TClient::CameraCentre() const {
  const TTankView& t = mirror_.Tank(CameraSlotNow());
  return {t.x, t.y};
}

int TClient::NextPresent(int from, int step) const {
  for (int k = 1; k <= kSlots; ++k) {
    const int n = ((from - 1 + step * k) % kSlots + kSlots) % kSlots + 1;
    if (mirror_.Tank(n).present != 0) return n;
  }
  return 0;
}

void TClient::FollowWatched() {
  if (watched_ == 0 || mirror_.Tank(watched_).present != 0) return;
  watched_ = NextPresent(0, 1);
}

// ---------------------------------------------------------------------------------------------
// Datagrams

void TClient::Datagram(std::string_view bytes, const std::string& fromIp) {
  if (!session_.Hears(fromIp)) {
    // Every server on the LAN answers the list's probe, also when the session still knows the
    // server of the last game; nothing else from them is read.
    if (bytes.substr(0, kInfProbe.size()) == kInfProbe)
      TakeProbeAnswer(DecodeServerMessage(bytes), fromIp);
    return;
  }
  // A frame (a whole tick in one datagram) is its messages in their order, each taken as if it
  // had come alone.
  ForEachMessage(bytes, [&](std::string_view message) {
    const TDecodedMessage d = DecodeServerMessage(message);
    if (TakeProbeAnswer(d, fromIp)) return;
    for (TClientObserver* o : observers_) o->OnServerMessage(*this, d);
    session_.Datagram(d, fromIp, nowMs_);
    TakeMessage(d);
  });
}

bool TClient::TakeProbeAnswer(const TDecodedMessage& d, const std::string& fromIp) {
  const auto* inf = std::get_if<TInfMessage>(&d.message);
  if (inf == nullptr) return false;
  // The answers to the list's probe count only while the player is not in a game.
  if (!session_.Entered() && d.Complete() && servers_.Answer(*inf, fromIp, NowMs()))
    port_.UiChanged();
  return true;
}

void TClient::ReportBadMessage(const TDecodedMessage& d) {
  const std::string code(d.code);
  ReportFault(code, d.error, "Mensagem inv\xE1lida do servidor (" + code + ")");
}

// The rooms' part of a message the session accepted (the session took its own already). What was
// stored before a bad field stays; the fault is told unless the message lay outside the mirror.
void TClient::TakeMessage(const TDecodedMessage& d) {
  // The hit effects and the feed read the tick messages before they are handled; nothing here
  // changes what the handling does.
  view_.Effects().Note(d);
  feed_.Note(d, nowMs_,
             [this](int n) { return view_.Panels().panel[static_cast<std::size_t>(n)].nik; });
  bool tell = !d.Complete();
  if (std::holds_alternative<TEndOfTickMessage>(d.message)) {
    // The tick is whole: mode 3 moves on from here until the next one.
    motion_.Tick(mirror_.State(), NowMs());
    const int own = session_.Slot();
    if (ValidSlot(own))
      prediction_.Tick(mirror_.Tank(own), NowMs());
    else
      prediction_.Forget();
    if (mode_ == 1) RenderFrame();
  } else if (const auto* tnk = std::get_if<TTnkMessage>(&d.message)) {
    // Whom the line's status names may come or go with a tank.
    const bool waiting = session_.StatusIsThePlace();
    const std::string before = waiting ? StatusLine() : std::string();
    tell = mirror_.Apply(*tnk, d.fields) && tell;
    FollowWatched();
    if (waiting && StatusLine() != before) port_.UiChanged();
  } else if (const auto* tro = std::get_if<TTroMessage>(&d.message)) {
    tell = mirror_.Apply(*tro, d.fields) && tell;
  } else if (const auto* bls = std::get_if<TBlsMessage>(&d.message)) {
    mirror_.Apply(*bls, d.fields);
  } else if (const auto* nik = std::get_if<TNikMessage>(&d.message)) {
    if (d.Complete() && ValidSlot(nik->slot)) {
      view_.Panels().SetNick(nik->slot, nik->nick);
      port_.UiChanged();
    }
  } else if (const auto* sng = std::get_if<TSngMessage>(&d.message)) {
    if (d.Complete() && ValidSlot(sng->slot)) {
      view_.Panels().DrawBloodSplat(sng->slot, NowMs());
      port_.UiChanged();
    }
  } else if (const auto* pts = std::get_if<TPtsMessage>(&d.message)) {
    tell = mirror_.Apply(*pts, d.fields) && tell;
    if (d.Complete() && ValidSlot(pts->slot)) {
      // No hit taken: a new holder, or a new round. The photo shows no blood.
      if (pts->taken == 0) view_.Panels().ClearSplats(pts->slot);
      port_.UiChanged();
    }
  } else if (const auto* msg = std::get_if<TMsgMessage>(&d.message)) {
    if (session_.Entered()) {
      // The nickname's colour is that of the tank it holds now, grey for none.
      int slot = 0;
      for (int n = 1; n <= kSlots && slot == 0; ++n)
        if (mirror_.Tank(n).present != 0 &&
            view_.Panels().panel[static_cast<std::size_t>(n)].nik == msg->nick)
          slot = n;
      chat_.Note({slot, std::string(msg->nick), std::string(msg->text), NowMs()});
      port_.UiChanged();
    }
  } else if (const auto* fot = std::get_if<TFotMessage>(&d.message)) {
    if (d.Complete()) {
      // The panels read the file even for another slot number; they show it only on 1..4.
      view_.Panels().LoadPhoto(fot->slot, fot->nick);
      if (ValidSlot(fot->slot)) port_.UiChanged();
    }
  }
  // Any other code is the session's, or some peer's addition, which is ignored.
  if (tell) ReportBadMessage(d);
}

void TClient::OversizeDatagram(const std::string& fromIp) {
  // Strangers are dropped without a word once the server is known, oversized or not.
  if (!session_.Hears(fromIp)) return;
  ReportFault("oversize", "A datagram over 2048 bytes from " + fromIp + " was dropped",
              "Datagrama grande demais descartado");
}

void TClient::ReportFault(const std::string& kind, const std::string& text,
                          const std::string& notice) {
  const std::int64_t now = NowMs();
  if (!kind.empty()) {
    const auto last = lastFaultMs_.find(kind);
    if (last != lastFaultMs_.end() && now - last->second < kFaultRepeatMs) return;
    lastFaultMs_[kind] = now;
  }
  port_.ReportError(text);
  notice_ = notice;
  noticeUntilMs_ = now + kNoticeMs;
  port_.UiChanged();
}

// ---------------------------------------------------------------------------------------------
// The session's side

void TClient::SendDatagram(const std::string& host, std::string_view bytes) {
  port_.SendDatagram(host, bytes);
}

void TClient::SessionEvent(TSessionEvent event) {
  switch (event) {
    case TSessionEvent::serverBack:  // perhaps restarted: the nicknames it names next are all
    case TSessionEvent::signedOff:
    case TSessionEvent::refused:
    case TSessionEvent::left:
      ForgetGame();
      break;
    case TSessionEvent::gotTank:
    case TSessionEvent::promoted:
      watched_ = 0;  // the view is on the own tank; a later wait starts on slot 1 again
      mirror_.MarkPresent(session_.Slot());
      break;
    case TSessionEvent::serverFound:
      // The server used last, selected in the list again when it answers after this game.
      servers_.SetPreferred(session_.ServerAddress());
      break;
    case TSessionEvent::serverLost:
    case TSessionEvent::queued:
      break;
  }
  for (TClientObserver* o : observers_) o->OnSessionEvent(*this, event);
}

void TClient::ForgetGame() {
  watched_ = 0;
  chatOpen_ = false;
  chatText_.clear();
  view_.Panels().ResetPanels();
  mirror_.ForgetScores();
  feed_.Clear();
  motion_.Forget();
  prediction_.Forget();
}

void TClient::TankKeySent(std::string_view code) {
  if (!ValidSlot(session_.Slot())) return;
  prediction_.Key(code, NowMs());
  // The own tank turns or starts at once: the frame is drawn now, in every mode, and the screen
  // shows it at its next refresh.
  RenderFrame();
}

void TClient::SessionShownChanged() {
  port_.UiChanged();
}

void TClient::Watch() {
  const std::int64_t now = NowMs();
  if (!notice_.empty() && now >= noticeUntilMs_) {
    notice_.clear();
    port_.UiChanged();
  }
  if (quitAsked_ && now - quitAskedMs_ >= kQuitAgainMs) {
    quitAsked_ = false;
    port_.UiChanged();
  }
  // Old splashes fade here, never while a frame is drawn.
  if (view_.Panels().FadeSplats(now)) port_.UiChanged();
  if (!session_.Entered()) {
    if (servers_.Expire(now)) port_.UiChanged();
    if (servers_.ProbeDue(now)) SendProbes();
  }
  session_.Watch(now);
}

// ---------------------------------------------------------------------------------------------
// Buttons and keys

void TClient::EnterOrLeave() {
  enterPressed_ = true;
  // The log-in goes to the chosen server alone; with an empty list it is broadcast.
  if (!session_.Entered()) session_.SetServerChoice(servers_.SelectedAddress());
  session_.EnterOrLeave(NowMs());
}

void TClient::ChangeMode() {
  modePressed_ = true;
  mode_ = mode_ % 3 + 1;
  port_.UiChanged();
}

void TClient::SetDisplayMode(int mode) {
  if (mode < 1 || mode > 3 || mode == mode_) return;
  mode_ = mode;
  port_.UiChanged();
}

void TClient::ToggleRadarTrails() {
  view_.SetRadarOn(!view_.RadarOn());
  port_.UiChanged();
}

void TClient::Quit() {
  quitPressed_ = true;
  const std::int64_t now = NowMs();
  if (quitAsked_ && now - quitAskedMs_ < kQuitAgainMs) {
    quitAsked_ = false;
    quitting_ = true;
    session_.Quit();
    ForgetGame();
  } else {
    // One press alone ends nothing: a slip of the mouse costs no game.
    quitAsked_ = true;
    quitAskedMs_ = now;
  }
  port_.UiChanged();
}

void TClient::Released(TAction action) {
  switch (action) {
    case TAction::enterOrLeave:
      enterPressed_ = false;
      break;
    case TAction::changeMode:
      modePressed_ = false;
      break;
    case TAction::quit:
      quitPressed_ = false;
      break;
  }
  port_.UiChanged();
  if (action != TAction::quit || !quitting_) return;
  quitting_ = false;
  port_.Quit();
}

bool TClient::KeyDown(int key, bool ctrl) {
  if (key == vkF1) {
    keys_ = !keys_;
    RenderFrame();
    port_.UiChanged();
    return true;
  }
  if (chatOpen_) {
    if (key == vkReturn) {
      if (!chatText_.empty()) session_.SendCommand("msg:" + chatText_);
      chatOpen_ = false;
      chatText_.clear();
    } else if (key == vkEscape) {
      chatOpen_ = false;
      chatText_.clear();
    } else if (key == vkBack && !chatText_.empty()) {
      chatText_.pop_back();
    }
    port_.UiChanged();
    return true;
  }
  if (key == vkReturn &&
      (session_.State() == TSessionState::inTank || session_.State() == TSessionState::inLine)) {
    chatOpen_ = true;
    port_.UiChanged();
    return true;
  }
  if (session_.Key(key, ctrl)) return true;
  // Waiting in the line: the keys choose whom to watch.
  if (!session_.Entered() || session_.Slot() != 0 || session_.Place() == 0) return false;
  int pick = 0;
  if (key >= '1' && key < '1' + kSlots) {
    const int n = key - '0';
    if (mirror_.Tank(n).present != 0) pick = n;
  } else if (key == vkLeft || key == vkRight) {
    pick = NextPresent(CameraSlotNow(), key == vkRight ? 1 : -1);
  } else {
    return false;
  }
  if (pick == 0) return true;
  const bool moved = pick != CameraSlotNow();
  watched_ = pick;
  if (moved) {
    RenderFrame();
    port_.UiChanged();
  }
  return true;
}

bool TClient::ScoreboardKey(bool down) {
  // Before a game Tab moves between the fields, as everywhere.
  const bool game = session_.Entered();
  const bool was = scoreboard_;
  scoreboard_ = down && game;
  return game || was;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TClient::TimedFrame() {
  RenderFrame();
}

void TClient::RefreshFrame() {
  // The view shows only in a game or under the keys' help: no frames for an empty page.
  if (!session_.Entered() && !keys_) return;
  RenderFrame();
}

void TClient::ChatType(std::string_view text) {
  if (!chatOpen_) return;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || (u >= 128 && u < 160)) continue;
    if (chatText_.size() >= TChatFeed::kMaxTyped) break;
    chatText_ += c;
  }
  port_.UiChanged();
}

void TClient::SendProbes() {
  if (!session_.SearchAddress().empty()) port_.SendDatagram(session_.SearchAddress(), kInfProbe);
  for (const std::string& typed : servers_.Typed()) port_.SendDatagram(typed, kInfProbe);
}

void TClient::SelectServer(int row) {
  servers_.Select(row);
  port_.UiChanged();
}

void TClient::AddServerAddress(const std::string& address) {
  servers_.AddTyped(address);
  // Probed at once, not at the next round.
  if (!session_.Entered() && servers_.ProbeDue(NowMs())) SendProbes();
}

TOverlay TClient::Overlay() const {
  TOverlay overlay;
  overlay.chat = chat_.Lines(NowMs());
  overlay.chatOpen = chatOpen_;
  overlay.chatText = chatText_;
  if (!feed_.Empty()) {
    const std::int64_t now = NowMs();
    overlay.feed = feed_.Lines(now);
    overlay.banner = feed_.Banner(now);
  }
  overlay.scoreboard = scoreboard_;
  overlay.keys = keys_;
  if (scoreboard_) {
    std::array<std::string, kSlots + 1> nicks;
    for (int n = 1; n <= kSlots; ++n)
      nicks[static_cast<std::size_t>(n)] = view_.Panels().panel[static_cast<std::size_t>(n)].nik;
    overlay.rows = ScoreRows(mirror_.State(), nicks);
  }
  return overlay;
}

void TClient::RenderFrame() {
  // The camera, the radar and the panels read the same positions as the sprites.
  if (mode_ == 3) {
    // The sprites and the camera between whole pixels; radar and panels on the nearest ones.
    const double f = motion_.Fraction(NowMs());
    shown_ = motion_.At(mirror_.State(), f);
    fine_ = motion_.FineAt(mirror_.State(), f);
    ShowPrediction(shown_, &fine_);
    view_.Draw(shown_, session_.Slot(), Overlay(), watched_, &fine_);
  } else {
    shown_ = mirror_.State();
    ShowPrediction(shown_, nullptr);
    view_.Draw(shown_, session_.Slot(), Overlay(), watched_);
  }
  port_.FramePresented();
}

void TClient::ShowPrediction(TWorldState& shown, TFinePositions* fine) const {
  const int own = session_.Slot();
  if (!ValidSlot(own) || !prediction_.Known()) return;
  const TTankView& now = mirror_.Tank(own);
  const TTankView& ticked = prediction_.TickTank();
  // A tank that moved since the tick (a tick coming message by message) is shown as it came.
  if (now.x != ticked.x || now.y != ticked.y) return;
  const TTankView ahead = prediction_.Tank();
  TTankView& t = shown.tankViews[static_cast<std::size_t>(own)];
  t.throttle = ahead.throttle;
  t.hullAngle = ahead.hullAngle;
  t.turretAngle = ahead.turretAngle;
  if (fine == nullptr) return;
  const TFinePoint p = prediction_.FineAt(NowMs());
  fine->tanks[static_cast<std::size_t>(own)] = p;
  // The radar and the panels read whole pixels: the offset from the tick's place rounded as
  // TMotion rounds every other tank's (halves away from zero).
  const auto whole = [](std::int32_t from, std::int64_t at) {
    return from +
           static_cast<std::int32_t>(std::lround(static_cast<double>(at - from * kFine) / kFine));
  };
  t.x = whole(ahead.x, p.x);
  t.y = whole(ahead.y, p.y);
}

void TClient::LoadBattlefield() {
  if (const auto error = view_.LoadBattlefield()) ReportFault("", error->text, error->notice);
}

}  // namespace kv
