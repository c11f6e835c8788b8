/*
 * Maps private anonymous memory rounded up to whole pages. For 2 MiB or more, it maps 2 MiB extra
 * and unmaps the ends, so the mapping starts on a 2 MiB boundary. Moves hand the mapping over, and
 * Shrink unmaps the tail.
 */
#include "server/registry/HugeMapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "protocol/wire/Wire.h"

namespace kv {

THugeMapping::THugeMapping(std::size_t capacity) {
  // Whole huge pages, starting on one: the mapping is made larger, then trimmed to them. A small
  // one is whole small pages.
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const bool huge = capacity >= kHuge;
  const std::size_t unit = huge ? kHuge : page;
  // A capacity of 3 MiB gives size_ 4 MiB and 6 MiB mapped. A capacity of 0 still takes one page.
  size_ = (std::max<std::size_t>(capacity, 1) + unit - 1) / unit * unit;
  const std::size_t slack = huge ? kHuge : 0;
  void* raw =
      ::mmap(nullptr, size_ + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    size_ = 0;
    // Whole MiB only: a request under 1 MiB is shown as 0.
    throw KvError("no memory for " + std::to_string(capacity >> 20) + " MiB of the registry");
  }
  char* const start = static_cast<char*>(raw);
  char* const aligned =
      reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + unit - 1) / unit * unit);
  const std::size_t before = static_cast<std::size_t>(aligned - start);
  if (before > 0) ::munmap(start, before);
  // For example, if the start lies 1.5 MiB past the mapping's start, 1.5 MiB is unmapped before
  // the aligned part and 0.5 MiB after it.
  if (slack > before) ::munmap(aligned + size_, slack - before);
  data_ = aligned;
  if (huge) ::madvise(data_, size_, MADV_HUGEPAGE);  // a hint: without it the pages are small
}

THugeMapping& THugeMapping::operator=(THugeMapping&& other) noexcept {
  if (this != &other) {
    // The move constructor calls this with data_ null and size_ zero, so nothing is unmapped then.
    if (size_ > 0) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

THugeMapping::~THugeMapping() {
  if (size_ > 0) ::munmap(data_, size_);
}

void THugeMapping::Shrink(std::size_t keep) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t kept = (keep + page - 1) / page * page;
  // keep is rounded up to whole pages. A keep of 0 unmaps everything and leaves size_ at 0, so the
  // destructor then does nothing.
  if (kept >= size_) return;
  ::munmap(data_ + kept, size_ - kept);
  size_ = kept;
}

}  // namespace kv
