#pragma once
// "mapa.tbl": 65536 bytes with no header. The server loads it at start and writes it back
// unchanged at shutdown (a shorter file grows with zeros, a longer one is cut). One that exists
// but cannot be read is never written over.
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class TMapTable {
 public:
  static constexpr std::size_t kSize = 65536;

  explicit TMapTable(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }
  // Throws KvError; the table is then all zeros and never written.
  void Load();
  // Throws KvError: the old file stays when the write fails, or when the load had failed.
  void Save() const;
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }
  bool Loaded() const { return loaded_; }

 private:
  std::string path_;
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(kSize, 0);
  bool loaded_ = false;
};

}  // namespace kv
