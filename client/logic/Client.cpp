#include "Client.h"

#include <QFile>
#include <QImageReader>
#include <chrono>

#include "Cp1252.h"
#include "ServerMessage.h"
#include "Wire.h"

namespace kv {

namespace {

// The longest command this client sends ("kdr:" and a one-digit slot): an envelope that fits
// with it fits with every other command too.
constexpr std::size_t kLongestCommand = 5;

std::size_t EnvelopeSize(std::size_t nick, std::size_t password, std::size_t command) {
  return 3 + nick + 1 + password + 1 + command;
}

bool ValidSlot(int n) {
  return n >= 1 && n <= kSlots;
}

}  // namespace

TClient::TClient(TClientPort& port, const TPictures& pictures, std::string dir, std::string net,
                 std::uint32_t seed)
    : exeDir(std::move(dir)),
      netAddress(std::move(net)),
      rng(seed),
      panels(pictures, rng),
      backBuffer(800, 400, QImage::Format_RGB32),
      port_(port),
      renderer_(pictures) {
  panels.exeDir = exeDir;
  // The panels word their errors in UTF-8; reports carry cp1252 like everything else here.
  panels.onError = [this](const std::string& text, const std::string& fileName) {
    ReportFault("", ToCp1252(QString::fromStdString(text)), "Foto ileg\xEDvel: " + fileName);
  };
  // The view starts in the window's gray until a frame is drawn.
  backBuffer.fill(QColor(0x80, 0x80, 0x80));
  // Start-up state of the mirror: no tank present, every bullet integer 0.
  for (int n = 1; n <= kSlots; ++n) mirror.tankViews[static_cast<std::size_t>(n)].present = 0;
  for (int p = 0; p < kBullets * kBulletIndexStep; ++p) mirror.BulletRun(p) = 0;
}

// ---------------------------------------------------------------------------------------------
// Datagrams

std::int64_t TClient::NowMs() const {
  if (clockMs) return clockMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TClient::UDP1DataReceived(std::string_view bytes, const std::string& fromIp) {
  // Once the server is known, nobody else speaks for it.
  if (!serverIp.empty() && fromIp != serverIp) return;
  if (!serverIp.empty()) lastHeardMs = NowMs();
  HandleMessage(DecodeServerMessage(bytes), fromIp);
}

void TClient::UDP1Oversize(const std::string& fromIp) {
  // Strangers are dropped without a word once the server is known, oversized or not.
  if (!serverIp.empty() && fromIp != serverIp) return;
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
  ui.notice = notice;
  noticeUntilMs = now + kNoticeMs;
  port_.UiChanged();
}

// ---------------------------------------------------------------------------------------------
// The connection watch

bool TClient::Watching() const {
  return !ui.fieldsEnabled && !searching && !serverIp.empty() && remoteHost == serverIp;
}

void TClient::AskServer(std::int64_t now) {
  lastAskMs = now;
  SendCommand("srv:");
}

std::string TClient::StatusOfThePlace() const {
  if (queuePlace > 0) return std::string(kStkQueue) + std::to_string(queuePlace);
  return std::string(kStkOk);
}

void TClient::Timer2Timer() {
  const std::int64_t now = NowMs();
  if (!ui.notice.empty() && now >= noticeUntilMs) {
    ui.notice.clear();
    port_.UiChanged();
  }
  if (searching && !ui.fieldsEnabled) {
    // A server started after the client is found by the next repeat.
    if (now - lastAskMs >= kSearchRepeatMs) AskServer(now);
    return;
  }
  if (!Watching()) return;
  if (!serverLost) {
    if (now - lastHeardMs < kSilenceMs) return;
    serverLost = true;
    ui.ledAqua = false;
    ui.stk = std::string(kStkNoAnswer);
    port_.UiChanged();
    AskServer(now);
  } else if (now - lastAskMs >= kSearchRepeatMs) {
    AskServer(now);
  }
}

namespace {

bool ValidBulletIndex(int i) {
  return i >= 0 && i <= kMaxBulletIndex && i % kBulletIndexStep == 0;
}

}  // namespace

void TClient::HandleMessage(const TDecodedMessage& d, const std::string& fromIp) {
  // The hit effects read the tick messages before they are handled; nothing here changes what
  // the handling does.
  effects.Note(d);
  // What was stored before a bad field stays; the fault is told where the handling meets it.
  const auto bad = [&] {
    if (d.Complete()) return false;
    const std::string code(d.code);
    ReportFault(code, d.error, "Mensagem inv\xE1lida do servidor (" + code + ")");
    return true;
  };
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, TEndOfTickMessage>) {
          if (!ui.timer1Enabled) RenderFrame();
        } else if constexpr (std::is_same_v<T, TPngMessage>) {
          SendCommand("png:");
        } else if constexpr (std::is_same_v<T, TSrvMessage>) {
          // Only an answer to our own search, or to our asking a silent server again, counts,
          // and the address it names is not trusted: later commands carry the password, so they
          // go where the answer really came from.
          if (!searching && !serverLost) return;
          if (serverLost) {
            // The server is back, perhaps restarted: the nicknames it names next are all there is.
            panels.ResetPanels();
          }
          searching = false;
          serverLost = false;
          serverIp = fromIp;
          remoteHost = fromIp;
          netAddress = fromIp;
          lastHeardMs = NowMs();
          ui.ledAqua = true;
          ui.stk = StatusOfThePlace();
          port_.UiChanged();
        } else if constexpr (std::is_same_v<T, TOffMessage>) {
          remoteHost.clear();
          ui.ledAqua = false;
          ownSlot = 0;
          searching = false;
          serverLost = false;
          queuePlace = 0;
          panels.ResetPanels();
          port_.UiChanged();
        } else if constexpr (std::is_same_v<T, TSysMessage>) {
          ui.stk = std::string(m.text);
          port_.UiChanged();
        } else if constexpr (std::is_same_v<T, TFlaMessage>) {
          if (bad()) return;
          // The place in the line, 1 being next to get a tank. A player who has left is in no
          // line, whatever a server that missed the "off:" says.
          if (m.place < 1 || ui.fieldsEnabled) return;
          queuePlace = m.place;
          // Whoever waits holds no tank, whatever slot a server before a restart had given.
          ownSlot = 0;
          if (serverLost) return;  // the status line says the server is silent until it answers
          ui.stk = StatusOfThePlace();
          port_.UiChanged();
        } else if constexpr (std::is_same_v<T, TJogMessage>) {
          if (bad()) return;
          // Nor is one who has left seated again: the keys stay with the fields.
          if (!ValidSlot(m.slot) || ui.fieldsEnabled) return;
          ownSlot = m.slot;
          mirror.tankViews[static_cast<std::size_t>(m.slot)].present = 1;
          queuePlace = 0;
          if (serverLost) return;
          ui.stk = StatusOfThePlace();
          port_.UiChanged();
        } else if constexpr (std::is_same_v<T, TTnkMessage>) {
          if (d.fields == 0) {
            bad();
            return;
          }
          if (!ValidSlot(m.slot)) return;
          TTankView& t = mirror.tankViews[static_cast<std::size_t>(m.slot)];
          // The fields read before a bad one land.
          const int f = d.fields;
          if (f > 1) t.present = static_cast<std::uint8_t>(m.present);
          if (f > 2) t.x = m.x;
          if (f > 3) t.y = m.y;
          if (f > 4) t.throttle = m.throttle;
          if (f > 5) t.hullAngle = static_cast<std::uint8_t>(m.hullAngle);
          if (f > 6) t.turretAngle = static_cast<std::uint8_t>(m.turretAngle);
          if (f > 7) t.ammo = m.ammo;
          bad();
        } else if constexpr (std::is_same_v<T, TTroMessage>) {
          if (d.fields == 0) {
            bad();
            return;
          }
          if (!ValidBulletIndex(m.index)) return;
          const int f = d.fields;
          if (f > 1) mirror.BulletRun(m.index) = m.x;
          if (f > 2) mirror.BulletRun(m.index + 1) = m.y;
          if (f > 3) mirror.BulletRun(m.index + 4) = m.life;
          bad();
        } else if constexpr (std::is_same_v<T, TBlsMessage>) {
          for (int k = 0; k < d.fields; ++k) {
            TCratePosition& c = mirror.cratePositions[static_cast<std::size_t>(k / 2)];
            (k % 2 == 0 ? c.x : c.y) = m.xy[static_cast<std::size_t>(k)];
          }
          bad();
        } else if constexpr (std::is_same_v<T, TNikMessage>) {
          if (bad() || !ValidSlot(m.slot)) return;
          panels.SetNick(m.slot, m.nick);
          port_.UiChanged();
        } else if constexpr (std::is_same_v<T, TSngMessage>) {
          if (bad() || !ValidSlot(m.slot)) return;
          panels.DrawBloodSplat(m.slot);
          port_.UiChanged();
        } else if constexpr (std::is_same_v<T, TFotMessage>) {
          if (bad()) return;
          // The panels read the file even for another slot number; they show it only on 1..4.
          panels.LoadPhoto(m.slot, m.nick);
          if (ValidSlot(m.slot)) port_.UiChanged();
        }
        // Any other code is some peer's addition and is ignored.
      },
      d.message);
}

// ---------------------------------------------------------------------------------------------
// Sending

void TClient::SendCommand(std::string_view command) {
  if (remoteHost.empty()) return;
  if (EnvelopeSize(nickText.size(), pwordText.size(), command.size()) > kMaxDatagram) {
    // Possible only when the fields were changed after entering; the transport would cut it.
    ui.stk = std::string(kStkTooLong);
    port_.UiChanged();
    return;
  }
  port_.SendDatagram(remoteHost, BuildEnvelope(nickText, pwordText, command));
}

bool TClient::FindServer() {
  const std::size_t dot = netAddress.rfind('.');
  if (dot == std::string::npos) return false;
  netAddress = netAddress.substr(0, dot + 1) + "255";
  remoteHost = netAddress;
  // A new search: the first answer to it decides who the server is.
  serverIp.clear();
  searching = true;
  serverLost = false;
  queuePlace = 0;
  AskServer(NowMs());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Buttons

void TClient::btConMouseDown() {
  ui.btCon = TClientUi::lookDown;
  if (ui.fieldsEnabled) {
    if (nickText.empty()) {
      ui.stk = "Digite seu apelido";
    } else if (pwordText.empty()) {
      ui.stk = "Digite sua senha";
    } else if (EnvelopeSize(nickText.size(), pwordText.size(), kLongestCommand) > kMaxDatagram) {
      ui.stk = std::string(kStkTooLong);
    } else if (netAddress.find('.') == std::string::npos) {
      ui.stk = std::string(kStkNoNetwork);
    } else {
      ui.stk = "Procurando servidor...";
      ui.fieldsEnabled = false;
      FindServer();
      ui.lbCon = "sair";
      ui.page = 0;
    }
  } else {
    SendCommand("off:");
    ui.ledAqua = false;
    ui.stk.clear();
    ui.fieldsEnabled = true;
    ui.lbCon = "entrar";
    ui.page = 2;
    // An answer to a search given up on no longer counts.
    searching = false;
    serverLost = false;
    queuePlace = 0;
    // Whoever left has no tank: keys go to the fields again and send nothing.
    ownSlot = 0;
    panels.ResetPanels();
  }
  port_.UiChanged();
}

void TClient::btConMouseUp() {
  ui.btCon = TClientUi::lookUp;
  port_.UiChanged();
}

void TClient::btMdoMouseDown() {
  ui.btMdo = TClientUi::lookDown;
  ui.timer1Enabled = !ui.timer1Enabled;
  ui.lbMdo = ui.timer1Enabled ? "modo 2" : "modo 1";
  port_.UiChanged();
}

void TClient::btMdoMouseUp() {
  ui.btMdo = TClientUi::lookUp;
  port_.UiChanged();
}

void TClient::btRadMouseDown() {
  ui.radarOn = !ui.radarOn;
  ui.btRad = ui.radarOn ? TClientUi::lookUp : TClientUi::lookDown;
  port_.UiChanged();
}

void TClient::FimMouseDown() {
  ui.fim = TClientUi::lookDown;
  if (!ui.fieldsEnabled) SendCommand("off:");
  panels.ResetPanels();
  port_.UiChanged();
}

void TClient::FimMouseUp() {
  ui.fim = TClientUi::lookUp;
  port_.UiChanged();
  port_.Quit();
}

// ---------------------------------------------------------------------------------------------
// Keys

bool TClient::FormKeyDown(int key, bool ctrl) {
  if (ownSlot == 0) return false;
  const char* code = nullptr;
  switch (key) {
    case vkRight:
      code = ctrl ? "ktr:" : "kdr:";
      break;
    case vkLeft:
      code = ctrl ? "kte:" : "kes:";
      break;
    case vkUp:
      code = "kup:";
      break;
    case vkDown:
      code = "kdw:";
      break;
    case vkSpace:
      code = "ksp:";
      break;
    default:
      break;
  }
  if (code != nullptr) SendCommand(std::string(code) + std::to_string(ownSlot));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TClient::Timer1Timer() {
  RenderFrame();
}

void TClient::RenderFrame() {
  renderer_.RenderFrame(mirror, ownSlot, ui.radarOn, battlefieldSurface, backBuffer, panels,
                        &effects);
  port_.FramePresented();
}

void TClient::LoadBattlefield() {
  battlefieldSurface = QImage();
  const QString path = QString::fromLocal8Bit(exeDir + "mapa.bmp");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ReportFault("", "Cannot open file " + ToCp1252(path), "mapa.bmp n\xE3o abre");
    return;
  }
  // Only a Windows bitmap counts, whatever else the file might decode as.
  QImageReader reader(&file, "bmp");
  reader.setAutoDetectImageFormat(false);
  QImage picture = reader.read();
  if (picture.isNull()) {
    ReportFault("", "Bitmap image is not valid", "mapa.bmp ileg\xEDvel");
    return;
  }
  battlefieldSurface = picture.convertToFormat(QImage::Format_RGB32);
  PrepareScaledBattlefield();
}

// ---------------------------------------------------------------------------------------------
// The view on a large screen

void TClient::PrepareScaledBattlefield() {
  // Only a scaled view needs a copy of its own; at scale 1 the picture is copied from directly.
  if (renderer_.ScaleQuarters() != 4)
    renderer_.PrepareBattlefield(battlefieldSurface, backBuffer.format());
}

void TClient::SetViewScale(int quarters) {
  renderer_.SetScaleQuarters(quarters);
  const QSize size = renderer_.ViewSize();
  if (backBuffer.size() == size) return;
  backBuffer = QImage(size, QImage::Format_RGB32);
  backBuffer.fill(QColor(0x80, 0x80, 0x80));
}

}  // namespace kv
