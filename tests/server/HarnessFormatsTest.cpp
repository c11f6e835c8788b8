// The Python harness writes registries and envelopes for the scripted tests and the load scripts
// (tests/harness/kvproto.py): what it writes is what the server's own code writes and reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/wire/Wire.h"
#include "server/door/PasswordHash.h"
#include "server/registry/RegistryFile.h"
#include "tests/common/Harness.h"

namespace kv::test {
namespace {

// The lines python prints, each written as bytes.
std::vector<std::string> Lines(const std::string& program) {
  int status = -1;
  const std::string out = HarnessPython("import sys, kvproto as kp\nfor b in (" + program +
                                            "): sys.stdout.buffer.write(b + b\"\\n\")",
                                        &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t nl = out.find('\n', at);
    lines.push_back(out.substr(at, nl - at));
    at = nl == std::string::npos ? out.size() : nl + 1;
  }
  return lines;
}

TEST(HarnessFormats, RegistryLinesHashesAndEnvelopesAreTheServers) {
  const std::vector<std::string> got = Lines(
      "kp.REGISTRY_HEADER[:-2], kp.registry_line(b\"ana\", b\"pw\", b\"127.0.0.2\")[:-2],"
      "kp.fake_hash(b\"17\"), kp.cheap_senha(\"Senha\") or b\"no libsodium\","
      "kp.envelope(\"ana\", \"pw\", \"kdr\", \"3\"), kp.envelope(\"ana\", \"pw\", \"srv\")");
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0] + "\r\n", kRegistryHeaderLine);
  EXPECT_EQ(got[1], ",ana,pw,127.0.0.2,0,300,300,15,0,");
  // A look-alike of a stored hash at the server's own default cost, which the server takes for
  // one (and never computes beyond its bound)...
  const std::string real = HashPassword("X", TPwCost{});
  const std::string prefix = real.substr(0, real.find('$', real.find("p=")) + 1);
  EXPECT_EQ(got[2].substr(0, prefix.size()), prefix);
  EXPECT_EQ(got[2].size(), real.size());
  EXPECT_TRUE(IsPasswordHash(got[2]));
  EXPECT_TRUE(StoredCostWithin(got[2], TPwCost{}));
  // ...and a real one of the password as a log-in checks it (a..z upper-cased).
  EXPECT_TRUE(VerifyPasswordHash(got[3], "SENHA")) << got[3];
  EXPECT_EQ(got[4], BuildEnvelope("ana", "pw", "kdr:3"));
  EXPECT_EQ(got[5], BuildEnvelope("ana", "pw", "srv:"));
}

}  // namespace
}  // namespace kv::test
