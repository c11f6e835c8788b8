#pragma once
// Whole files as bytes, and the registry's first line as the server writes it: what the tests
// compare files with.
#include <fstream>
#include <iterator>
#include <string>

#include "server/registry/RegistryFile.h"

namespace kv::test {

// The whole file; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// ",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n", as the server's own file code writes it.
inline const std::string kHeader{kRegistryHeaderLine};

}  // namespace kv::test
