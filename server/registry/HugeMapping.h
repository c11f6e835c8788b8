#pragma once
// Zero-filled memory of its own mapping, on huge pages when it is large (2 MiB or more) and the
// system allows: a million registry rows then take a few dozen page faults instead of tens of
// thousands. The registry keeps its loaded rows' text and its nickname index in these.
#include <cstddef>
#include <utility>

namespace kv {

class THugeMapping {
 public:
  explicit THugeMapping(std::size_t capacity);  // throws KvError when the system has no room
  THugeMapping() = default;
  THugeMapping(THugeMapping&& other) noexcept { *this = std::move(other); }
  THugeMapping& operator=(THugeMapping&& other) noexcept;
  ~THugeMapping();
  THugeMapping(const THugeMapping&) = delete;
  THugeMapping& operator=(const THugeMapping&) = delete;

  char* Data() const { return data_; }
  std::size_t Capacity() const { return size_; }
  // Gives back the pages past the first keep bytes.
  void Shrink(std::size_t keep);

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kv
