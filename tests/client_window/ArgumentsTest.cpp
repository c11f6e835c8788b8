// korvane's arguments, on the program itself: each case ends before any window or socket opens.
#include <gtest/gtest.h>

#include <QProcess>
#include <string>

#include "KvVersion.h"

namespace kv::cli {
namespace {

TEST(Arguments, HelpVersionAndBadOnes) {
  const std::string version = std::string("korvane ") + kKorvaneVersion + "\n";
  const std::string usage = "usage: korvane [--no-sound] [--server HOST] [--help] [--version]\n";
  const struct {
    QStringList args;
    int code;
    std::string out, err;
    bool outPrefix;  // out is how the output starts
  } cases[] = {
      {{"--version"}, 0, version, "", false},
      {{"--no-sound", "--version"}, 0, version, "", false},
      {{"--help"}, 0, usage + "\nThe korvane game client:", "", true},
      {{"-h", "--no-sound"}, 0, usage, "", true},
      {{"--loud"}, 2, "", "korvane: unknown option \"--loud\"\n" + usage, false},
      {{"--no-sound", "-platform"},
       2,
       "",
       "korvane: unknown option \"-platform\"\n" + usage,
       false},
      {{"--bad", "--version"}, 2, "", "korvane: unknown option \"--bad\"\n" + usage, false},
  };
  for (const auto& c : cases) {
    const std::string shown = c.args.join(' ').toStdString();
    QProcess p;
    p.start(KV_BIN_DIR "/korvane", c.args);
    ASSERT_TRUE(p.waitForFinished(15000)) << shown;
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << shown;
    EXPECT_EQ(p.exitCode(), c.code) << shown;
    const std::string out = p.readAllStandardOutput().toStdString();
    if (c.outPrefix) {
      EXPECT_TRUE(out.starts_with(c.out)) << shown << ": " << out;
    } else {
      EXPECT_EQ(out, c.out) << shown;
    }
    EXPECT_EQ(p.readAllStandardError().toStdString(), c.err) << shown;
  }
}

}  // namespace
}  // namespace kv::cli
