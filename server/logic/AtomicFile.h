#pragma once
// Whole-file reads and atomic replacement for the server's two files. A failure throws KvError
// with the file name and the system's reason; a failed replacement leaves the old file as it was.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// Replaces path with bytes: a temporary file beside it (path + ".tmp"), flushed to disk, then
// renamed over path.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

// At most maxBytes from the start of path; nullopt when path does not exist.
std::optional<std::string> ReadFileUpTo(const std::string& path, std::size_t maxBytes);

}  // namespace kv
