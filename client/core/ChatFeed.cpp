/*
 * Keeps at most kMaxLines chat lines, dropping the oldest first, and returns those younger than
 * kLineMs at the asked time.
 */
#include "client/core/ChatFeed.h"

namespace kv {

void TChatFeed::Note(TChatLine line) {
  lines_.push_back(std::move(line));
  while (lines_.size() > kMaxLines) lines_.pop_front();
}

std::vector<TChatLine> TChatFeed::Lines(std::int64_t nowMs) const {
  std::vector<TChatLine> out;
  // Strictly younger: a line noted at 1000 is hidden at 11000.
  for (const TChatLine& line : lines_)
    if (nowMs - line.atMs < kLineMs) out.push_back(line);
  return out;
}

}  // namespace kv
