#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/door/PasswordHash.h"

namespace kv {
namespace {

const TPwCost kCheap{1, 8192};  // libsodium's floor: fast enough for tables of cases

TEST(PasswordHashTest, DefaultCostLayoutAndRoundTrip) {
  const std::string field = HashPassword("SEGREDO");
  // m in KiB: 19 MiB; the commas of the encoding are stored as ';'.
  EXPECT_EQ(field.rfind("$argon2id$v=19$m=19456;t=2;p=1$", 0), 0u) << field;
  EXPECT_EQ(field.find(','), std::string::npos);
  EXPECT_TRUE(IsPasswordHash(field));
  EXPECT_TRUE(VerifyPasswordHash(field, "SEGREDO"));
  EXPECT_FALSE(VerifyPasswordHash(field, "segredo"));  // the caller upper-cases, not the check
}

TEST(PasswordHashTest, EveryKindOfPasswordRoundTrips) {
  const std::vector<std::string> passwords = {"",
                                              "A",
                                              "COM,VIRGULA",
                                              "S\xE1",
                                              std::string("NUL\0BYTE", 8),
                                              std::string(1500, 'X'),
                                              "$ARGON2ID$",
                                              "PONTO;E;VIRGULA"};
  for (const std::string& pw : passwords) {
    SCOPED_TRACE(pw);
    const std::string field = HashPassword(pw, kCheap);
    EXPECT_EQ(field.find(','), std::string::npos);
    EXPECT_TRUE(IsPasswordHash(field));
    EXPECT_TRUE(VerifyPasswordHash(field, pw));
    EXPECT_FALSE(VerifyPasswordHash(field, pw + "X"));
    EXPECT_NE(field, HashPassword(pw, kCheap));  // salted
  }
  // A NUL inside the password is not an end: the part before it alone does not match.
  EXPECT_FALSE(VerifyPasswordHash(HashPassword(std::string("NUL\0BYTE", 8), kCheap), "NUL"));
}

TEST(PasswordHashTest, PlainFieldsFromOlderFilesCompareUpperCased) {
  struct Case {
    std::string field, upperPassword;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"segredo", "SEGREDO", true}, {"SeGrEdO", "SEGREDO", true}, {"segredo", "SEGREDOS", false},
      {"s\xE1", "S\xE1", true},     {"s\xE1", "S\xC1", false},    {"", "", true},
      {"$argon2", "$ARGON2", true},  // looks a little like a hash, is not one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + " / " + c.upperPassword);
    EXPECT_FALSE(IsPasswordHash(c.field));
    EXPECT_EQ(PlainPasswordMatches(c.field, c.upperPassword), c.matches);
  }
}

TEST(PasswordHashTest, WhatIsNotAStoredHash) {
  const std::string good = HashPassword("X", kCheap);
  std::string withComma = good;
  withComma[withComma.find(';')] = ',';
  const std::vector<std::string> fields = {"", "segredo", "$argon2i$v=19$m=8;t=1;p=1$AAAA$AAAA",
                                           withComma, good + std::string(200, 'A')};
  for (const std::string& f : fields) {
    SCOPED_TRACE(f);
    EXPECT_FALSE(IsPasswordHash(f));
    EXPECT_FALSE(VerifyPasswordHash(f, "X"));
  }
  // A damaged hash is still taken for one, and matches nothing.
  std::string damaged = good;
  damaged.back() = damaged.back() == 'A' ? 'B' : 'A';
  EXPECT_TRUE(IsPasswordHash(damaged));
  EXPECT_FALSE(VerifyPasswordHash(damaged, "X"));
}

TEST(CredentialRecordTest, VerdictsFollowRowFieldAndPassword) {
  using V = TCredentialRecord::TVerdict;
  TCredentialRecord rec;
  const std::string field = "$argon2id$whatever";
  EXPECT_EQ(rec.Lookup(3, field, "PW"), V::Unknown);
  rec.Remember(3, field, "PW", true);
  rec.Remember(3, field, "BAD", false);
  EXPECT_EQ(rec.Lookup(3, field, "PW"), V::Good);
  EXPECT_EQ(rec.Lookup(3, field, "BAD"), V::Wrong);
  EXPECT_EQ(rec.Lookup(3, field, "OTHER"), V::Unknown);
  EXPECT_EQ(rec.Lookup(2, field, "PW"), V::Unknown);                 // another row
  EXPECT_EQ(rec.Lookup(300, field, "PW"), V::Unknown);               // beyond every row seen
  EXPECT_EQ(rec.Lookup(3, field + "x", "PW"), V::Unknown);           // the password changed
  EXPECT_EQ(rec.Lookup(3, "$argon2id$whateverP", "W"), V::Unknown);  // same bytes, other split
  rec.Remember(3, field, "PW2", true);  // one good password per row: the newest
  EXPECT_EQ(rec.Lookup(3, field, "PW2"), V::Good);
  EXPECT_EQ(rec.Lookup(3, field, "PW"), V::Unknown);
  rec.Remember(0, field, "PW", true);  // the header row never logs in
  EXPECT_EQ(rec.Lookup(0, field, "PW"), V::Unknown);
  rec.Clear();
  EXPECT_EQ(rec.Lookup(3, field, "PW2"), V::Unknown);
}

}  // namespace
}  // namespace kv
