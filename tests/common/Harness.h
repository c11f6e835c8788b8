#pragma once
// The Python harness (tests/harness) describes some of the game's facts again for the scripted
// tests and the load scripts: the datagrams, the registry's lines, the window's layout. These
// helpers let a C++ test ask it what it thinks, so that a change on either side shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kv::test {

// The folder of the harness in the source tree.
inline std::string HarnessDir() {
  return std::string(KV_TEST_DATA_DIR) + "/../harness";
}

// What `python3 -c program` prints with the harness on its module path (its exit status in
// *status); the program must not hold a single quote.
inline std::string HarnessPython(const std::string& program, int* status = nullptr) {
  const std::string command = "PYTHONDONTWRITEBYTECODE=1 PYTHONPATH='" + HarnessDir() +
                              "' python3 -c '" + program + "' 2>&1";
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = rc;
  return out;
}

}  // namespace kv::test
