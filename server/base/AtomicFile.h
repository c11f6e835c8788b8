#pragma once
// Bounded reads and atomic replacement for the server's two files: the table is read up to its
// size, the registry in pieces that are never held whole. A failure throws KvError with the file
// name and the system's reason; a failed replacement leaves the old file as it was.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// File modes: everybody may read; the owner alone (files with password hashes and addresses).
constexpr unsigned kModeShared = 0644;
constexpr unsigned kModeOwnerOnly = 0600;

// Replaces path with bytes: a temporary file beside it (path + ".tmp." and a random suffix,
// created exclusively with mode 0600, never through a link), flushed to disk, then renamed over
// path. When path is a symbolic link, the file it leads to is replaced in that file's own folder
// and the link stays. Anything at path that is not a regular file is never written over. The
// result keeps the mode of the file it replaces; a first file gets newMode.
void WriteFileAtomic(const std::string& path, std::string_view bytes,
                     unsigned newMode = kModeShared);

// The same, with the bytes in pieces: next() gives each in turn (valid until the next call), and
// an empty one ends the file. A throw from next leaves the old file as it was.
void WriteFileAtomicFrom(const std::string& path, const std::function<std::string_view()>& next,
                         unsigned newMode = kModeShared);

// Whether WriteFileAtomic could replace path now: throws KvError, as it would, when its temporary
// file cannot be created beside path (the file that a link at path leads to). Leaves nothing.
void CheckReplaceable(const std::string& path);

// At most maxBytes from the start of path; nullopt when path does not exist. Only a regular file
// is read (a link to one is followed): a FIFO, a device or a folder throws at once instead of
// blocking or reading for ever.
std::optional<std::string> ReadFileUpTo(const std::string& path, std::size_t maxBytes);

// The whole of path handed to piece in reads of up to 1 MiB, without holding the file in memory;
// false when path does not exist. Only a regular file is read; one larger than maxBytes throws
// KvError, at once or as soon as more than that came.
bool ReadFileInPieces(const std::string& path, std::size_t maxBytes,
                      const std::function<void(std::string_view)>& piece);

// The system's text for an error number, safe on any thread.
std::string ErrnoText(int err);

// The last part of a path ("cadastro.txt"), and the folder that holds it ("." when none is named).
std::string BaseName(const std::string& path);
std::string DirName(const std::string& path);

}  // namespace kv
