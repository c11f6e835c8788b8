#include "client/core/HitFeed.h"

#include <variant>

namespace kv {

namespace {

bool ValidSlot(int n) {
  return n >= 1 && n <= kSlots;
}

}  // namespace

void THitFeed::Note(const TDecodedMessage& decoded, const std::function<std::int64_t()>& nowMs,
                    const std::function<std::string(int)>& nickOf) {
  const TServerMessage& m = decoded.message;
  if (std::holds_alternative<TEndOfTickMessage>(m)) {
    // A hit whose bullet report was lost is forgotten with its tick.
    pending_.clear();
    return;
  }
  if (const auto* sng = std::get_if<TSngMessage>(&m)) {
    // One bullet may hit several tanks that overlap: each is named before the bullet's report.
    if (decoded.Complete() && ValidSlot(sng->slot)) pending_.push_back(sng->slot);
    return;
  }
  if (const auto* tro = std::get_if<TTroMessage>(&m)) {
    // Any bullet report ends the wait; only the one right after the hits, at life 1, names the
    // tank that fired.
    std::vector<int> hit;
    hit.swap(pending_);
    if (hit.empty() || !decoded.Complete() || tro->life != 1) return;
    const int bullet = tro->Bullet();
    if (bullet == kNoBullet) return;
    const int shooter = BulletOwner(bullet);
    std::int64_t now = 0;
    bool timed = false;
    for (const int victim : hit) {
      // A tank's own bullets count nothing, and the feed tells only what counts.
      if (victim == shooter) continue;
      if (!timed) {
        now = nowMs();
        timed = true;
      }
      lines_.push_front({shooter, victim, nickOf(shooter), nickOf(victim), now});
      if (lines_.size() > kMaxLines) lines_.pop_back();
    }
    return;
  }
  if (const auto* rnd = std::get_if<TRndMessage>(&m)) {
    if (decoded.Complete() && ValidSlot(rnd->slot))
      banner_ = TRoundBanner{rnd->slot, std::string(rnd->nick), nowMs()};
  }
}

std::vector<TFeedLine> THitFeed::Lines(std::int64_t nowMs) const {
  std::vector<TFeedLine> shown;
  for (const TFeedLine& line : lines_)
    if (nowMs - line.atMs < kLineMs) shown.push_back(line);
  return shown;
}

std::optional<TRoundBanner> THitFeed::Banner(std::int64_t nowMs) const {
  if (banner_ && nowMs - banner_->atMs < kBannerMs) return banner_;
  return std::nullopt;
}

void THitFeed::Clear() {
  pending_.clear();
  lines_.clear();
  banner_.reset();
}

std::string THitFeed::Name(int slot, const std::string& nick) {
  return nick.empty() ? "tanque " + std::to_string(slot) : nick;
}

std::string THitFeed::LineText(const TFeedLine& line) {
  return Name(line.shooter, line.shooterNick) + " acertou " + Name(line.victim, line.victimNick);
}

std::string THitFeed::BannerText(const TRoundBanner& banner) {
  return Name(banner.slot, banner.nick) + " venceu a rodada!";
}

}  // namespace kv
