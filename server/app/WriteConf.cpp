// kvconf FILE: writes srvKV.conf, every key of the option table commented out, for the packages.
// A build tool, not one of the programs.
#include <cstdio>
#include <fstream>

#include "server/app/Options.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: kvconf FILE\n", stderr);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << kv::srv::ConfText();
  out.close();
  if (!out) {
    std::fprintf(stderr, "kvconf: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
