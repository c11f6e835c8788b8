#pragma once
// Whole-file reads and atomic replacement for the server's two files. A failure throws KvError
// with the file name and the system's reason; a failed replacement leaves the old file as it was.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// File modes: everybody may read; the owner alone (files with password hashes and addresses).
constexpr unsigned kModeShared = 0644;
constexpr unsigned kModeOwnerOnly = 0600;

// Replaces path with bytes: a temporary file beside it (path + ".tmp"), flushed to disk, then
// renamed over path. The result keeps the mode of the file it replaces; a first file gets newMode
// (less the umask). The temporary file never has more than one of these while it fills.
void WriteFileAtomic(const std::string& path, std::string_view bytes,
                     unsigned newMode = kModeShared);

// At most maxBytes from the start of path; nullopt when path does not exist.
std::optional<std::string> ReadFileUpTo(const std::string& path, std::size_t maxBytes);

}  // namespace kv
