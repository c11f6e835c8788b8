#pragma once
// One save of "cadastro.txt", made from a snapshot of the rows so that it can run on any thread.
// The plain passwords of an older file are hashed on the way (the upgrades tell the registry).
#include <cstdint>
#include <string>
#include <vector>

#include "PasswordHash.h"
#include "Registry.h"

namespace kv {

struct TRegistrySave {
  std::vector<TRegistry::TRow> rows;
  std::string path;
  TPwCost cost;

  struct TUpgrade {
    int row;
    std::string plain, field;  // the Senha cell before and after
  };
  std::vector<TUpgrade> upgrades;
  std::string error;  // empty: the file was replaced
  std::int64_t elapsedMs = 0;  // hashing and writing

  void Run();  // never throws: a failure lands in error and the old file stays
};

// The file's bytes for rows: per row a comma, then columns 1..8 each followed by a comma, CR LF.
std::string RegistryFileText(const std::vector<TRegistry::TRow>& rows);

std::vector<TRegistry::TRow> SnapshotRows(const TRegistry& reg);

}  // namespace kv
