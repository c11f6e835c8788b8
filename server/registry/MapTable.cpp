/*
 * Load zeroes the table and copies in at most kSize bytes of the file. Save refuses to write while
 * Load has not succeeded.
 */
#include "server/registry/MapTable.h"

#include <algorithm>
#include <string_view>

#include "protocol/wire/Wire.h"
#include "server/base/AtomicFile.h"

namespace kv {

void TMapTable::Load() {
  std::fill(bytes_.begin(), bytes_.end(), std::uint8_t{0});
  // Cleared first, so a read that throws leaves the table unsaveable.
  loaded_ = false;
  if (const auto bytes = ReadFileUpTo(path_, bytes_.size()))
    std::copy(bytes->begin(), bytes->end(), bytes_.begin());
  loaded_ = true;
}

void TMapTable::Save() const {
  if (!loaded_) throw KvError(path_ + " could not be read at start-up, so it is not written over");
  WriteFileAtomic(path_,
                  std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()));
}

}  // namespace kv
