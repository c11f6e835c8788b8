#pragma once
// Where the rooms send: one player's address, or every online row of the registry. A player whose
// client asked for whole frames ("frm:") gets each tick as one datagram (docs/protocol.md).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/wire/Wire.h"
#include "server/ServerPort.h"
#include "server/registry/Registry.h"

namespace kv {

class TOutbox {
 public:
  TOutbox(TServerPort& port, const TRegistry& cad) : port_(port), cad_(cad) {}
  // False (nothing sent) when address is empty: a row that left has no address.
  bool SendToIp(std::string_view address, std::string_view message) {
    if (address.empty()) return false;
    port_.SendDatagram(std::string(address), message);
    return true;
  }
  void SendToOnline(std::string_view message) {
    for (int row : cad_.OnlineRows()) SendToIp(cad_.Ip(row), message);
  }
  // The tick's messages, each to every online row that has an address, in one hand-over; a row
  // that asked for frames gets them all in one datagram instead, unless they do not fit one.
  void SendAllToOnline(const std::vector<std::string>& messages) {
    if (messages.empty()) return;
    Prepare();
    if (!frameHosts_.empty()) {
      if (BuildFrame(messages, frame_[0])) {
        port_.SendToEach(frameHosts_, frame_);
      } else {
        std::vector<std::string_view> all = hosts_;
        all.insert(all.end(), frameHosts_.begin(), frameHosts_.end());
        port_.SendToEach(all, messages);
        return;
      }
    }
    if (!hosts_.empty()) port_.SendToEach(hosts_, messages);
  }

  // ---- whole frames ----
  // The row's verified session asked for frames from the address it logged in from: from the next
  // tick on, while the row stays in the game at that address.
  void AskFrames(int row, std::string_view address) {
    frames_[row] = std::string(address);
    prepared_ = false;
  }
  // The request ends: the player left, was dropped, or searched again ("srv:").
  void StopFrames(int row) {
    if (frames_.erase(row) != 0) prepared_ = false;
  }
  // Forgets every request whose row is no longer in the game (offline or Jg 0) or moved address.
  void ForgetStaleFrames() {
    prepared_ = false;
    std::erase_if(frames_, [this](const auto& entry) {
      const int row = entry.first;
      return row < 1 || row >= cad_.RowCount() || !cad_.Online(row) ||
             !FramesFor(row, cad_.Ip(row));
    });
  }
  // Requests held (some may have lapsed since the last ForgetStaleFrames).
  std::size_t FrameRequests() const { return frames_.size(); }

 private:
  // Still in the game, from the address that asked.
  bool FramesFor(int row, std::string_view ip) const {
    const auto it = frames_.find(row);
    return it != frames_.end() && it->second == ip && cad_.Jg(row) != 0;
  }

  // Who gets the tick, and in which form: worked out again only when the online rows, their
  // addresses or places, or the requests for frames have changed. For thousands online this
  // is most of the tick's own work.
  void Prepare() {
    if (prepared_ && revision_ == cad_.PresenceRevision()) return;
    prepared_ = true;
    revision_ = cad_.PresenceRevision();
    addresses_.clear();
    std::vector<bool> framed;
    for (int row : cad_.OnlineRows()) {
      const std::string_view ip = cad_.Ip(row);
      if (ip.empty()) continue;
      addresses_.emplace_back(ip);
      framed.push_back(!frames_.empty() && FramesFor(row, ip));
    }
    hosts_.clear();
    frameHosts_.clear();
    for (std::size_t i = 0; i < addresses_.size(); ++i)
      (framed[i] ? frameHosts_ : hosts_).push_back(addresses_[i]);
  }

  TServerPort& port_;
  const TRegistry& cad_;
  bool prepared_ = false;
  std::uint64_t revision_ = 0;
  std::vector<std::string> addresses_;           // the online rows' addresses, in row order
  std::vector<std::string_view> hosts_;          // into addresses_: message by message
  std::vector<std::string_view> frameHosts_;     // into addresses_: whole frames
  std::vector<std::string> frame_{1};            // the tick's frame, reused
  std::unordered_map<int, std::string> frames_;  // row -> the address that asked for frames
};

}  // namespace kv
