#pragma once
// The servers on the LAN, while the player is not in a game: "inf:" goes out every kProbeMs (to
// the subnet's broadcast address and to each typed address) and every answer "inf:..." is a row.
// The first answer is selected, unless the server used last answers (it is selected then); the
// player may choose another. A server silent for kForgetMs leaves the list. No Qt.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/wire/ServerMessage.h"

namespace kv {

struct TServerEntry {
  std::string address;
  std::string name;  // cp1252
  int people = 0, bots = 0, waiting = 0, online = 0, max = 0;
  std::int64_t heardMs = 0;
  bool operator==(const TServerEntry&) const = default;
};

class TServerList {
 public:
  static constexpr std::int64_t kProbeMs = 2000;
  static constexpr std::int64_t kForgetMs = 3 * kProbeMs;
  // Rows at most: a LAN full of forged answers never grows the list (and its window) without
  // end. Beyond it only the server used last or a typed address still comes in.
  static constexpr std::size_t kMaxEntries = 32;
  // A server's name is shown up to this many bytes (the server sends no more).
  static constexpr std::size_t kMaxName = 32;

  // Whether the probe goes out now; true at most once every kProbeMs (the first call: at once).
  bool ProbeDue(std::int64_t now);
  // An answer from address; false when nothing shown changed. An answer with a figure below 0 or
  // beyond kMaxPlace is forged: it is not listed.
  bool Answer(const TInfMessage& inf, const std::string& address, std::int64_t now);
  // Forgets servers silent for kForgetMs; false when none went. When the selected one goes, so
  // does the player's choice.
  bool Expire(std::int64_t now);
  // The server used last: selected when it answers, unless the player chose already.
  void SetPreferred(std::string address) { preferred_ = std::move(address); }
  // A typed address, probed directly from now on (each once).
  void AddTyped(const std::string& address);
  const std::vector<std::string>& Typed() const { return typed_; }

  const std::vector<TServerEntry>& Entries() const { return entries_; }
  int Selected() const { return selected_; }  // -1: none
  // The player's choice (out of range: ignored).
  void Select(int row);
  // The selected server's address, "" when the list is empty.
  std::string SelectedAddress() const;

  // The figures of a row as the player reads them (cp1252), "2/4 + 1 rob\xF4, 3 na fila".
  static std::string Figures(const TServerEntry& entry);

 private:
  std::vector<TServerEntry> entries_;
  std::vector<std::string> typed_;
  std::string preferred_;
  int selected_ = -1;
  bool chosen_ = false;  // the player chose a row
  bool probed_ = false;
  std::int64_t lastProbeMs_ = 0;
};

}  // namespace kv
