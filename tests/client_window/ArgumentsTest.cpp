// korvane's arguments, on the program itself: each case ends before any window or socket opens.
// --help and the refusal of a bad option speak the locale's language.
#include <gtest/gtest.h>

#include <QProcess>
#include <string>

#include "KvVersion.h"

namespace kv::cli {
namespace {

// Runs the built program once per case under the given LC_ALL and checks its exit code, stdout and
// stderr. Options are read left to right: "--bad --version" fails on "--bad" with code 2 before
// "--version" is reached, while "-h" works as "--help".
TEST(Arguments, HelpVersionAndBadOnes) {
  const std::string version = std::string("korvane ") + kKorvaneVersion + "\n";
  const std::string usage = "usage: korvane [--no-sound] [--server HOST] [--help] [--version]\n";
  const std::string uso = "uso: korvane [--no-sound] [--server HOST] [--help] [--version]\n";
  const struct {
    QStringList args;
    const char* locale;  // LC_ALL
    int code;
    std::string out, err;
    // For help, only the start of stdout is compared, since the text goes on past the usage line.
    bool outPrefix;  // out is how the output starts
  } cases[] = {
      {{"--version"}, "C", 0, version, "", false},
      {{"--no-sound", "--version"}, "C", 0, version, "", false},
      {{"--help"}, "C", 0, usage + "\nThe korvane game client:", "", true},
      {{"-h", "--no-sound"}, "C", 0, usage, "", true},
      {{"--loud"}, "C", 2, "", "korvane: unknown option \"--loud\"\n" + usage, false},
      {{"--no-sound", "-platform"},
       "C",
       2,
       "",
       "korvane: unknown option \"-platform\"\n" + usage,
       false},
      {{"--bad", "--version"}, "C", 2, "", "korvane: unknown option \"--bad\"\n" + usage, false},
      {{"--help"}, "en_US.UTF-8", 0, usage + "\nThe korvane game client:", "", true},
      {{"--help"}, "pt_BR.UTF-8", 0, uso + "\nO cliente do jogo korvane:", "", true},
      {{"--version"}, "pt_PT", 0, version, "", false},
      {{"--loud"},
       "pt_BR",
       2,
       "",
       "korvane: op\xC3\xA7\xC3\xA3o desconhecida \"--loud\"\n" + uso,
       false},
  };
  for (const auto& c : cases) {
    const std::string shown = c.args.join(' ').toStdString() + " in " + c.locale;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables, so the child's language depends only on the
    // case's locale, whatever the runner's environment holds.
    env.insert("LC_ALL", c.locale);
    p.setProcessEnvironment(env);
    p.start(KV_BIN_DIR "/korvane", c.args);
    // The 15-second limit makes a case that opened a window fail here instead of hanging the
    // suite.
    ASSERT_TRUE(p.waitForFinished(15000)) << shown;
    // A crash would give CrashExit, and its exit code would mean nothing, so this is checked
    // first.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << shown;
    EXPECT_EQ(p.exitCode(), c.code) << shown;
    const std::string out = p.readAllStandardOutput().toStdString();
    if (c.outPrefix) {
      EXPECT_TRUE(out.starts_with(c.out)) << shown << ": " << out;
    } else {
      EXPECT_EQ(out, c.out) << shown;
    }
    // Compared exactly in every case: success prints nothing to stderr, and a refusal prints its
    // line followed by the usage.
    EXPECT_EQ(p.readAllStandardError().toStdString(), c.err) << shown;
  }
}

}  // namespace
}  // namespace kv::cli
