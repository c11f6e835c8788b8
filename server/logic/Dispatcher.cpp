// One datagram on the server port: envelope, discovery answer, log-in or registration, join,
// then the command. The order of these steps is what players see on the wire.
#include <array>
#include <exception>

#include "Server.h"
#include "Wire.h"

namespace kv {

namespace {

constexpr std::array<std::string_view, 7> kKeyCodes = {"kdr", "ktr", "kes", "kte",
                                                        "kup", "kdw", "ksp"};

bool IsKeyCode(std::string_view code) {
  for (std::string_view k : kKeyCodes)
    if (code == k) return true;
  return false;
}

}  // namespace

void TServer::ReportFailure(std::string_view text) {
  // Texts may quote bytes from a datagram; a report stays one line whatever they hold.
  std::string line(text);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  port.ReportError(line);
}

void TServer::UDP1DataReceived(std::string_view bytes, const std::string& fromIp) {
  // A sender whose log-in waits for a worker keeps its order: its datagrams queue behind.
  if (admission.Waiting(fromIp)) {
    if (!admission.Enqueue(fromIp, bytes)) events.DatagramDropped(fromIp);
    return;
  }
  HandleDatagram(bytes, fromIp, false);
}

void TServer::HandleDatagram(std::string_view bytes, const std::string& fromIp, bool resumed) {
  try {
    const std::optional<TEnvelope> env = ParseEnvelope(bytes);
    if (!env) return;

    if (env->code == "srv" && !resumed) {
      if (!admission.TakeDiscovery(fromIp, NowMs())) {
        events.DatagramDropped(fromIp);
        return;
      }
      SendToIp(fromIp, MsgSrv(ownAddress));
      for (int n = 1; n <= kSlots; ++n) {
        if (!tanks[n].present) continue;
        SendToIp(fromIp, MsgNik(n, tanks[n].nick));
        SendToIp(fromIp, MsgFot(n, tanks[n].nick));
      }
    }

    const int row = LogIn(*env, fromIp, bytes);
    if (row == 0) return;

    if (Cad.Cell(colJg, row) == "0") {
      JoinPlayer(row, env->nick, fromIp);
      return;
    }

    if (env->code == "png") {
      Cad.SetCell(colMarker, row, ">");
    } else if (env->code == "off") {
      LeavePlayer(row);
    } else if (IsKeyCode(env->code)) {
      const int n = StrToInt(env->argument);
      // Only the player's own tank: waiting players (Jg 5 and up) and other slots get nothing.
      if (n >= 1 && n <= kSlots && Cad.Cell(colJg, row) == std::to_string(n))
        ApplyKey(env->code, n);
    }
  } catch (const std::exception& e) {
    ReportFailure(e.what());
  }
}

}  // namespace kv
