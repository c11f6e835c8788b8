#pragma once
// How a password is kept in the Senha field of "cadastro.txt", and the in-memory record of the
// credentials this process has already verified.
//
// A stored hash is libsodium's Argon2id string of the password with a..z upper-cased (the log-in
// keeps ignoring the case of a..z), every ',' of it turned into ';' so that the field never holds
// the file's separator:
//
//   $argon2id$v=19$m=19456;t=2;p=1$<salt, base64>$<hash, base64>
//    '-- prefix -'  '--- cost: m KiB, t passes, p lanes ---'
//
// libsodium's encoding never holds ';' (base64 without padding, digits, letters, '$', '=', ','),
// so the mapping is reversible. Any other Senha text is a plain password from an older file: it is
// compared as before and replaced by its hash after that player's next successful log-in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kv {

// Argon2id cost. The default is the floor of the usual password-storage guidance (19 MiB, two
// passes, one lane); tests and fuzzers may pass a cheaper one, which still verifies as usual
// since the cost travels inside the stored text.
struct TPwCost {
  unsigned long long ops = 2;
  std::size_t memBytes = std::size_t{19} << 20;
};

// Initialises libsodium once; throws KvError when it cannot.
void PasswordHashInit();

// Stored form of upperPassword (already upper-cased). Slow: tens of milliseconds at the default
// cost. Throws KvError when the hash cannot be made (out of memory).
std::string HashPassword(std::string_view upperPassword, const TPwCost& cost = TPwCost{});

// Whether a Senha field is a stored hash (and not a plain password).
bool IsPasswordHash(std::string_view field);

// Slow check of upperPassword against a stored hash; false for anything that is not one.
bool VerifyPasswordHash(std::string_view field, std::string_view upperPassword);

// Whether the cost written in a stored hash stays within ten times cost, in memory and in work
// (memory times passes). False for a hash whose cost cannot be read: either way the hash is
// damaged and is never computed, since verifying it could take seconds and gigabytes.
bool StoredCostWithin(std::string_view field, const TPwCost& cost);

// The check of a plain Senha field from an older file: compared upper-cased, at once.
bool PlainPasswordMatches(std::string_view field, std::string_view upperPassword);

// Per row, the verdicts this process reached on (Senha field, upper-cased password) pairs, kept
// as keyed BLAKE2b digests under a random key made at start: nothing in it reveals a password,
// and the field is part of the digest, so a verdict is dropped as soon as the row's password
// changes. One remembered good password and one remembered wrong one per row.
class TCredentialRecord {
 public:
  TCredentialRecord();

  enum class TVerdict { Unknown, Good, Wrong };
  TVerdict Lookup(int row, std::string_view field, std::string_view upperPassword) const;
  void Remember(int row, std::string_view field, std::string_view upperPassword, bool good);
  void Clear();

 private:
  using TDigest = std::array<std::uint8_t, 16>;
  struct TEntry {
    TDigest good{};
    TDigest wrong{};
    bool hasGood = false;
    bool hasWrong = false;
  };
  TDigest Digest(std::string_view field, std::string_view upperPassword) const;

  std::array<std::uint8_t, 32> key_{};
  // Only the rows that logged in: a row number near a million costs no table of a million.
  std::unordered_map<int, TEntry> rows_;
};

}  // namespace kv
