/*
 * Keeps the list of servers that answered the periodic "inf:" probe, and the selected row.
 * ProbeDue paces the probes. Answer checks each reply, then updates an existing row or appends a
 * new one, and may move the selection. Expire drops silent rows and re-finds the selected address,
 * because erasing shifts indexes. The selection follows three rules: the player's Select sets
 * chosen_, the preferred server takes the selection only while chosen_ is false, and losing the
 * selected row clears chosen_.
 */
#include "client/core/ServerList.h"

#include <algorithm>

#include "client/core/Session.h"
#include "protocol/wire/GameRules.h"

namespace kv {

bool TServerList::ProbeDue(std::int64_t now) {
  // probed_ starts false, so the first call is always due. AddTyped clears it again to force an
  // immediate probe.
  if (probed_ && now - lastProbeMs_ < kProbeMs) return false;
  probed_ = true;
  lastProbeMs_ = now;
  return true;
}

bool TServerList::Answer(const TInfMessage& inf, const std::string& address, std::int64_t now) {
  // Every one of the five figures is checked before the list is touched. A people value of -1
  // drops the whole answer.
  for (const int figure : {inf.people, inf.bots, inf.waiting, inf.online, inf.max})
    if (figure < 0 || figure > kMaxPlace) return false;
  TServerEntry entry{address,     std::string(inf.name.substr(0, kMaxName)),
                     inf.people,  inf.bots,
                     inf.waiting, inf.online,
                     inf.max,     now};
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const TServerEntry& e) { return e.address == address; });
  // The old heardMs is copied in before comparing, so a repeated identical answer reports no
  // change but still refreshes its time.
  if (it != entries_.end()) {
    entry.heardMs = it->heardMs;
    const bool changed = !(*it == entry);
    *it = entry;
    it->heardMs = now;
    return changed;
  }
  // Once the list is full, a new address gets in only if it is the preferred one or a typed one;
  // these can push the list past kMaxEntries.
  if (entries_.size() >= kMaxEntries && address != preferred_ &&
      std::find(typed_.begin(), typed_.end(), address) == typed_.end())
    return false;
  entries_.push_back(entry);
  const int row = static_cast<int>(entries_.size()) - 1;
  // The first row ever added is selected. The preferred server then takes the selection unless the
  // player has already chosen.
  if (selected_ < 0 || (!chosen_ && address == preferred_)) selected_ = row;
  return true;
}

bool TServerList::Expire(std::int64_t now) {
  // The address is taken before erasing, since the selected index may point elsewhere afterwards.
  const std::string keep = SelectedAddress();
  const auto before = entries_.size();
  // The test is >=, so a row silent for exactly kForgetMs goes.
  std::erase_if(entries_, [&](const TServerEntry& e) { return now - e.heardMs >= kForgetMs; });
  if (entries_.size() == before) return false;
  const auto kept = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const TServerEntry& e) { return e.address == keep; });
  if (kept != entries_.end()) {
    selected_ = static_cast<int>(kept - entries_.begin());
  } else {
    // The player's choice went with its row: the server used last is selected when it answers.
    selected_ = entries_.empty() ? -1 : 0;
    chosen_ = false;
  }
  return true;
}

void TServerList::AddTyped(const std::string& address) {
  // Empty or already typed addresses are ignored, so each is probed once per round.
  if (address.empty() || std::find(typed_.begin(), typed_.end(), address) != typed_.end()) return;
  typed_.push_back(address);
  // The next watch probes it.
  probed_ = false;
}

void TServerList::Select(int row) {
  // An out-of-range row changes neither the selection nor chosen_.
  if (row < 0 || row >= static_cast<int>(entries_.size())) return;
  selected_ = row;
  chosen_ = true;
}

std::string TServerList::SelectedAddress() const {
  // selected_ is -1 only when no row is selected, giving "".
  if (selected_ < 0) return {};
  return entries_[static_cast<std::size_t>(selected_)].address;
}

std::string TServerList::Figures(const TServerEntry& e) {
  // Bots are left out when there are none, and their word is singular only for exactly 1. People
  // 2, bots 0, waiting 3 gives "2/", then kSlots, then ", 3 na fila".
  std::string out = std::to_string(e.people) + "/" + std::to_string(kSlots);
  if (e.bots > 0) out += " + " + std::to_string(e.bots) + (e.bots == 1 ? " rob\xF4" : " rob\xF4s");
  out += ", " + std::to_string(e.waiting) + " na fila";
  return out;
}

}  // namespace kv
