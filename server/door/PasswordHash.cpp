/*
 * Keeps passwords as libsodium Argon2id strings in a form that fits the registry's comma-separated
 * file, and remembers verdicts already reached so a repeat check needs no slow hash. HashPassword
 * and VerifyPasswordHash map ',' to ';' and back. StoredCostWithin reads the cost from a stored
 * string before anything spends it. TCredentialRecord keys each verdict by row and by a keyed
 * digest of the field and password.
 */
#include "server/door/PasswordHash.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "protocol/wire/Wire.h"
#include "server/base/Text.h"

namespace kv {
namespace {

constexpr std::string_view kPrefix = "$argon2id$";

}  // namespace

void PasswordHashInit() {
  // A function-local static runs sodium_init once even across threads; a failure is kept and
  // rethrown on every later call.
  static const int state = sodium_init();  // thread-safe once; 1 means "already done"
  if (state < 0) throw KvError("libsodium could not be initialised");
}

std::string HashPassword(std::string_view upperPassword, const TPwCost& cost) {
  PasswordHashInit();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, upperPassword.data(), upperPassword.size(), cost.ops, cost.memBytes) !=
      0)
    throw KvError("the password could not be hashed (out of memory)");
  std::string field(out);
  // Hashing happens before this swap, so the hash itself covers the password alone.
  std::replace(field.begin(), field.end(), ',', ';');
  return field;
}

bool IsPasswordHash(std::string_view field) {
  // Staying below STRBYTES leaves room for the terminator that VerifyPasswordHash relies on when
  // it copies the field into its zeroed buffer.
  return field.size() < crypto_pwhash_STRBYTES && field.substr(0, kPrefix.size()) == kPrefix &&
         field.find(',') == std::string_view::npos && field.find('\0') == std::string_view::npos;
}

bool VerifyPasswordHash(std::string_view field, std::string_view upperPassword) {
  if (!IsPasswordHash(field)) return false;
  PasswordHashInit();
  char str[crypto_pwhash_STRBYTES] = {};
  // The size check in IsPasswordHash keeps this copy inside the buffer and leaves at least one
  // zero byte after it.
  std::memcpy(str, field.data(), field.size());
  std::replace(str, str + field.size(), ';', ',');
  return crypto_pwhash_str_verify(str, upperPassword.data(), upperPassword.size()) == 0;
}

bool StoredCostWithin(std::string_view field, const TPwCost& cost) {
  // $argon2id$v=19$m=<KiB>;t=<passes>;p=<lanes>$...
  const auto number = [&](std::string_view key, unsigned long long& v) {
    const std::size_t at = field.find(key);
    if (at == std::string_view::npos) return false;
    std::size_t i = at + key.size(), digits = 0;
    v = 0;
    // At most 12 digits are read, and a twelfth digit makes the result false. Example: "$m=19456"
    // gives 19456.
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9' && digits < 12; ++i, ++digits)
      v = v * 10 + static_cast<unsigned long long>(field[i] - '0');
    return digits > 0 && digits < 12;
  };
  unsigned long long m = 0, t = 0;
  if (!number("$m=", m) || !number(";t=", t)) return false;
  const unsigned long long ownKiB = std::max<unsigned long long>(cost.memBytes / 1024, 1);
  const unsigned long long ownOps = std::max<unsigned long long>(cost.ops, 1);
  // At the default cost, ownKiB is 19456 and ownOps is 2, so m=19456 with t=2 passes: 19456 ≤
  // 194560 and 38912 ≤ 389120.
  return m <= 10 * ownKiB && m * t <= 10 * ownKiB * ownOps;
}

bool PlainPasswordMatches(std::string_view field, std::string_view upperPassword) {
  return UpperAscii(field) == upperPassword;
}

TCredentialRecord::TCredentialRecord() {
  PasswordHashInit();
  randombytes_buf(key_.data(), key_.size());
}

TCredentialRecord::TDigest TCredentialRecord::Digest(std::string_view field,
                                                     std::string_view upperPassword) const {
  // Length first, so that no (field, password) split can collide with another.
  const std::uint64_t fieldLen = field.size();
  crypto_generichash_state st;
  crypto_generichash_init(&st, key_.data(), key_.size(), sizeof(TDigest));
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&fieldLen),
                            sizeof fieldLen);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(field.data()),
                            field.size());
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(upperPassword.data()),
                            upperPassword.size());
  TDigest d{};
  crypto_generichash_final(&st, d.data(), d.size());
  return d;
}

TCredentialRecord::TVerdict TCredentialRecord::Lookup(int row, std::string_view field,
                                                      std::string_view upperPassword) const {
  const auto it = rows_.find(row);
  // Rows 0 and below are never remembered, so they always come back Unknown.
  if (row <= 0 || it == rows_.end()) return TVerdict::Unknown;
  const TEntry& e = it->second;
  if (!e.hasGood && !e.hasWrong) return TVerdict::Unknown;
  const TDigest d = Digest(field, upperPassword);
  if (e.hasGood && sodium_memcmp(d.data(), e.good.data(), d.size()) == 0) return TVerdict::Good;
  if (e.hasWrong && sodium_memcmp(d.data(), e.wrong.data(), d.size()) == 0) return TVerdict::Wrong;
  return TVerdict::Unknown;
}

void TCredentialRecord::Remember(int row, std::string_view field, std::string_view upperPassword,
                                 bool good) {
  if (row <= 0) return;
  // The entry keeps one slot for a good password and one for a wrong one, and a new verdict of the
  // same kind replaces the older one.
  TEntry& e = rows_[row];
  if (good) {
    e.good = Digest(field, upperPassword);
    e.hasGood = true;
  } else {
    e.wrong = Digest(field, upperPassword);
    e.hasWrong = true;
  }
}

void TCredentialRecord::Clear() {
  rows_.clear();
}

}  // namespace kv
