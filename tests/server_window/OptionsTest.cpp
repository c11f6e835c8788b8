// srvKV's one option table: the command line, srvKV.conf, and the two together.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/app/Options.h"
#include "server/host/ControlCommands.h"

namespace kv::srv::test {
namespace {

// Each case parses its arguments into a fresh TServerOptions, whose untouched defaults are 0 bots,
// level 2 and 512 online. A later repeat of an option wins: "--bots 0 --bots 2" leaves 2. Between
// a bad value and --help, the one that comes first decides. "--bots 9 --help" is Bad, while
// "--help --bots 9" is Help.
TEST(Options, CommandLine) {
  struct {
    std::vector<std::string> args;
    // The outcome ParseArguments must report. Only Run leaves the option values below to be
    // compared.
    TCommand command;
    int bots, level;
    std::size_t maxOnline;
    // The exact error text, empty when the arguments are accepted.
    std::string message;
    // The expected TParsed::usage. The table sets it only for an unknown option or a stray word,
    // never for a value out of range or a missing value.
    bool usage;
  } const cases[] = {
      {{}, TCommand::Run, 0, 2, 512, "", false},
      {{"--bots", "3"}, TCommand::Run, 3, 2, 512, "", false},
      {{"--bots=4", "--bot-level", "1", "--max-online=7"}, TCommand::Run, 4, 1, 7, "", false},
      {{"--bot-level=3", "--bots", "0", "--bots", "2"}, TCommand::Run, 2, 3, 512, "", false},
      {{"--max-online", "1000000"}, TCommand::Run, 0, 2, 1000000, "", false},
      {{"--bots", "5"},
       TCommand::Bad,
       0,
       2,
       512,
       "--bots takes a number from 0 to 4, not \"5\"",
       false},
      {{"--bots", "-1"},
       TCommand::Bad,
       0,
       2,
       512,
       "--bots takes a number from 0 to 4, not \"-1\"",
       false},
      {{"--bots=2x"},
       TCommand::Bad,
       0,
       2,
       512,
       "--bots takes a number from 0 to 4, not \"2x\"",
       false},
      {{"--bots="}, TCommand::Bad, 0, 2, 512, "--bots takes a number from 0 to 4, not \"\"", false},
      {{"--bots"}, TCommand::Bad, 0, 2, 512, "--bots needs a number from 0 to 4", false},
      {{"--bot-level", "0"},
       TCommand::Bad,
       0,
       2,
       512,
       "--bot-level takes a number from 1 to 3, not \"0\"",
       false},
      {{"--bot-level", "4"},
       TCommand::Bad,
       0,
       2,
       512,
       "--bot-level takes a number from 1 to 3, not \"4\"",
       false},
      {{"--max-online", "0"},
       TCommand::Bad,
       0,
       2,
       512,
       "--max-online takes a number from 1 to 1000000, not \"0\"",
       false},
      {{"--max-online", "abc"},
       TCommand::Bad,
       0,
       2,
       512,
       "--max-online takes a number from 1 to 1000000, not \"abc\"",
       false},
      {{"--max-online", " 5"},
       TCommand::Bad,
       0,
       2,
       512,
       "--max-online takes a number from 1 to 1000000, not \" 5\"",
       false},
      {{"--max-online"},
       TCommand::Bad,
       0,
       2,
       512,
       "--max-online needs a number from 1 to 1000000",
       false},
      {{"--other"}, TCommand::Bad, 0, 2, 512, "unknown option \"--other\"", true},
      {{"--bots", "1", "3"}, TCommand::Bad, 1, 2, 512, "unknown option \"3\"", true},
      {{"-platform", "offscreen"}, TCommand::Bad, 0, 2, 512, "unknown option \"-platform\"", true},
      {{"--bots", "9", "--help"},
       TCommand::Bad,
       0,
       2,
       512,
       "--bots takes a number from 0 to 4, not \"9\"",
       false},
      {{"--help", "--bots", "9"}, TCommand::Help, 0, 2, 512, "", false},
      {{"-h"}, TCommand::Help, 0, 2, 512, "", false},
      {{"--version"}, TCommand::Version, 0, 2, 512, "", false},
      {{"--dir="},
       TCommand::Bad,
       0,
       2,
       512,
       "--dir takes a text of 1 to 4096 bytes, not \"\"",
       false},
  };
  // The table's bots, level and maxOnline are only compared on Run rows. So the 1 in the "--bots 1
  // 3" row is never checked.
  for (const auto& c : cases) {
    // Only the first argument labels a failure, so rows that open alike share a label. The
    // expected command and message tell them apart.
    const std::string shown = c.args.empty() ? "(none)" : c.args.front() + " ...";
    TServerOptions o;
    const TParsed p = ParseArguments(c.args, o);
    EXPECT_EQ(p.command, c.command) << shown;
    EXPECT_EQ(p.message, c.message) << shown;
    EXPECT_EQ(p.usage, c.usage) << shown;
    // After Bad, Help or Version the options may be half filled, so their values mean nothing
    // here.
    if (c.command != TCommand::Run) continue;
    EXPECT_EQ(o.bots, c.bots) << shown;
    EXPECT_EQ(o.botLevel, c.level) << shown;
    EXPECT_EQ(o.maxOnline, c.maxOnline) << shown;
  }
}

TEST(Options, ConfigFile) {
  struct {
    std::string text;
    // Whether ApplyConfig accepts the text. When false, the three numbers that follow are never
    // compared.
    bool ok;
    int bots, level;
    std::size_t maxOnline;
    // The text ApplyConfig leaves in error. Its "line N:" count starts at 1 and includes blank
    // lines.
    std::string error;
  } const cases[] = {
      {"", true, 0, 2, 512, ""},
      {"# nothing but a comment\n\n   \n", true, 0, 2, 512, ""},
      {"bots = 3\nbot-level=1\r\n  max-online\t=  40  \n", true, 3, 1, 40, ""},
      {"  # indented comment\nbots = 1\nbots = 4", true, 4, 2, 512, ""},
      {"bots = 3\nbots 4\n", false, 0, 0, 0, "line 2: not \"key = value\""},
      {"\n\nplayers = 4\n", false, 0, 0, 0, "line 3: unknown key \"players\""},
      {"--bots = 4\n", false, 0, 0, 0, "line 1: unknown key \"--bots\""},
      {"bots = 5\n", false, 0, 0, 0, "line 1: bots takes a number from 0 to 4, not \"5\""},
      {"bots = 2 # two\n", false, 0, 0, 0,
       "line 1: bots takes a number from 0 to 4, not \"2 # two\""},
      {"max-online =\n", false, 0, 0, 0,
       "line 1: max-online takes a number from 1 to 1000000, not \"\""},
      {"= 3\n", false, 0, 0, 0, "line 1: unknown key \"\""},
      {"dir = /srv\n", false, 0, 0, 0, "line 1: dir is given on the command line only"},
      {"conf = /etc/srvkv/srvKV.conf\n", false, 0, 0, 0,
       "line 1: conf is given on the command line only"},
      {"\ncontrol-socket = /run/srvkv/srvKV.ctl\n", false, 0, 0, 0,
       "line 2: control-socket is given on the command line only"},
      // A UTF-8 byte-order mark opens the file, never a key; anywhere else it is no blank.
      {"\xEF\xBB\xBF"
       "bots = 3\r\n",
       true, 3, 2, 512, ""},
      {"\xEF\xBB\xBF# a comment\nbots = 1\n", true, 1, 2, 512, ""},
      {"\xEF\xBB\xBF", true, 0, 2, 512, ""},
      {"bots = 1\n\xEF\xBB\xBF"
       "bots = 2\n",
       false, 0, 0, 0,
       "line 2: unknown key \"\xEF\xBB\xBF"
       "bots\""},
  };
  // A fresh TServerOptions per case, so a rejected text cannot leak values into the next one.
  for (const auto& c : cases) {
    TServerOptions o;
    std::string error;
    EXPECT_EQ(ApplyConfig(c.text, o, error), c.ok) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // A rejected text may have applied its earlier lines, so its values are left unchecked.
    if (!c.ok) continue;
    EXPECT_EQ(o.bots, c.bots) << c.text;
    EXPECT_EQ(o.botLevel, c.level) << c.text;
    EXPECT_EQ(o.maxOnline, c.maxOnline) << c.text;
  }
}

// srvKV.conf is read only when it is a regular file of a sensible size, and never waited for.
TEST(Options, ConfigFileIsReadOnlyWhenItIsAPlainFile) {
  // Each odd kind of file is made once in a temporary folder, which goes away with the test.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string base = dir.path().toStdString() + "/";
  // A FIFO with no writer would block an open for reading. If ReadConfigFile opened before
  // checking the type, the test would hang here rather than fail.
  ASSERT_EQ(::mkfifo((base + "fifo").c_str(), 0600), 0);  // nobody writes: an open would block
  ASSERT_EQ(::mkdir((base + "folder").c_str(), 0700), 0);
  // A link to /dev/zero reaches an endless device, which the type check must refuse even through
  // the link.
  ASSERT_EQ(::symlink("/dev/zero", (base + "zero").c_str()), 0);
  // One byte past kMaxConfBytes must be refused, while "full" at exactly kMaxConfBytes is read:
  // the limit is inclusive.
  std::ofstream(base + "big", std::ios::binary) << std::string(kMaxConfBytes + 1, '#');
  std::ofstream(base + "full", std::ios::binary) << std::string(kMaxConfBytes, '#');
  // A byte-order mark followed by a real key, to see the mark skipped after a plain read.
  std::ofstream(base + "bom", std::ios::binary) << "\xEF\xBB\xBF"
                                                   "bots = 2\n";
  // A relative link to a regular file is read like the file itself. Unlike the /dev/zero link,
  // what it leads to passes the check.
  ASSERT_EQ(::symlink("bom", (base + "link").c_str()), 0);
  const struct {
    std::string name;
    TConfRead read;
    std::string error;
  } cases[] = {
      {"missing", TConfRead::Missing, ""},
      {"fifo", TConfRead::Bad,
       "\"" + base + "fifo\" is not a regular file, so it is neither read nor written over"},
      {"folder", TConfRead::Bad,
       "\"" + base + "folder\" is not a regular file, so it is neither read nor written over"},
      {"zero", TConfRead::Bad,
       "\"" + base + "zero\" is not a regular file, so it is neither read nor written over"},
      {"big", TConfRead::Bad,
       "\"" + base + "big\" is larger than 64 KiB, which no list of options needs: it is not read"},
      {"full", TConfRead::Read, ""},
      {"bom", TConfRead::Read, ""},
      {"link", TConfRead::Read, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text, error;
    // SCOPED_TRACE above names the case, so these checks need no message of their own.
    EXPECT_EQ(ReadConfigFile(base + c.name, text, error), c.read);
    EXPECT_EQ(error, c.error);
    // Missing and Bad both leave text empty, so nothing half read can reach ApplyConfig.
    if (c.read != TConfRead::Read) {
      EXPECT_EQ(text, "");
      continue;
    }
    TServerOptions o;
    EXPECT_TRUE(ApplyConfig(text, o, error)) << error;
    // "full" holds nothing but '#', a single comment line, so it sets no bots. "bom" and "link"
    // both set bots to 2.
    if (c.name != "full") {
      EXPECT_EQ(o.bots, 2);
    }
  }
}

// File and command line merge key by key. The file's bot-level 3 survives, while the command
// line's bots and max-online replace the file's values.
TEST(Options, CommandLineWinsOverTheFile) {
  const std::string conf = "bots = 3\nbot-level = 3\nmax-online = 9\n";
  TServerOptions o;
  TParsed p = TakeOptions({"--bots=1", "--max-online", "20"}, &conf, o);
  EXPECT_EQ(p.command, TCommand::Run);
  EXPECT_EQ(o.bots, 1);
  EXPECT_EQ(o.botLevel, 3);
  EXPECT_EQ(o.maxOnline, 20u);

  // --help and --version whatever the file holds; a bad argument is told before a bad file.
  const std::string bad = "bots = 3\nbots = many\n";
  // Only the TParsed results are checked below, so one options object serves every call.
  TServerOptions unused;
  EXPECT_EQ(TakeOptions({"--version"}, &bad, unused).command, TCommand::Version);
  // A bad argument is reported bare, with no "srvKV.conf" prefix, before the file is looked at.
  EXPECT_EQ(TakeOptions({"--bots", "7"}, &bad, unused).message,
            "--bots takes a number from 0 to 4, not \"7\"");
  // With valid arguments the file's error surfaces, prefixed with its name and line number, and
  // with usage false.
  p = TakeOptions({"--bots", "2"}, &bad, unused);
  EXPECT_EQ(p.command, TCommand::Bad);
  EXPECT_EQ(p.message, "srvKV.conf line 2: bots takes a number from 0 to 4, not \"many\"");
  EXPECT_FALSE(p.usage);
}

// Warnings are judged on the merged options. In the last case the file asks for 2 tanks, but
// "--bots 0" overrides it, so the level given has no tanks to apply to.
TEST(Options, WarningForALevelWithoutTanks) {
  struct {
    std::string conf;
    std::vector<std::string> args;
    std::vector<std::string> warnings;
  } const cases[] = {
      {"",
       {"--bot-level", "3"},
       {"bot-level 3 has no effect without computer-driven tanks (--bots N)"}},
      {"bot-level = 1\n",
       {},
       {"bot-level 1 has no effect without computer-driven tanks (--bots N)"}},
      {"bots = 2\n", {"--bot-level", "3"}, {}},
      {"", {"--bots", "2"}, {}},
      {"bots = 2\n",
       {"--bot-level", "3", "--bots", "0"},
       {"bot-level 3 has no effect without computer-driven tanks (--bots N)"}},
  };
  for (const auto& c : cases) {
    TServerOptions o;
    // Every case must still run; a warning never stops the server.
    ASSERT_EQ(TakeOptions(c.args, &c.conf, o).command, TCommand::Run) << c.conf;
    EXPECT_EQ(OptionWarnings(o), c.warnings) << c.conf;
  }
}

// --name is taken as typed, from the command line or srvKV.conf; the server cleans and cuts it.
TEST(Options, NameOnTheCommandLineAndInTheFile) {
  // The name is kept as given, spaces included; an empty --name is refused outright.
  struct {
    std::vector<std::string> args;
    std::string conf;
    std::string name;
    // When set, the expected text after which the command is Bad and the name goes unchecked.
    std::string message;  // empty: the server runs
  } const cases[] = {
      {{}, "", "", ""},
      {{"--name", "Sala da Ana"}, "", "Sala da Ana", ""},
      {{}, "name = Sala B\n", "Sala B", ""},
      {{"--name=Sala C"}, "name = Sala B\n", "Sala C", ""},
      {{"--name", ""}, "", "", "--name takes a text of 1 to 256 bytes, not \"\""},
  };
  // The label joins the first argument and the file text, so cases with no arguments still differ
  // by their file.
  for (const auto& c : cases) {
    const std::string shown = (c.args.empty() ? "(none)" : c.args.front()) + " / " + c.conf;
    TServerOptions o;
    const TParsed p = TakeOptions(c.args, &c.conf, o);
    EXPECT_EQ(p.command, c.message.empty() ? TCommand::Run : TCommand::Bad) << shown;
    EXPECT_EQ(p.message, c.message) << shown;
    if (c.message.empty()) {
      EXPECT_EQ(o.name, c.name) << shown;
    }
  }
}

// --match is a row like the others: on the command line, in srvKV.conf, the command line winning.
TEST(Options, MatchOnTheCommandLineAndInTheFile) {
  // Case fields for --match; 0 in the match column means no rounds, the default.
  struct {
    std::vector<std::string> args;
    std::string conf;
    int match;
    // "+5" is refused like "0" and "101", so a sign is not accepted even on an in-range number.
    std::string message;  // empty: the server runs
  } const cases[] = {
      {{}, "", 0, ""},
      {{"--match", "1"}, "", 1, ""},
      {{"--match=100"}, "", 100, ""},
      {{}, "match = 7\n", 7, ""},
      {{"--match", "3"}, "match = 7\n", 3, ""},
      {{"--match", "0"}, "", 0, "--match takes a number of hits from 1 to 100, not \"0\""},
      {{"--match", "101"}, "", 0, "--match takes a number of hits from 1 to 100, not \"101\""},
      {{"--match", "+5"}, "", 0, "--match takes a number of hits from 1 to 100, not \"+5\""},
      {{"--match"}, "", 0, "--match needs a number of hits from 1 to 100"},
      {{},
       "# rounds\nmatch = ten\n",
       0,
       "srvKV.conf line 2: match takes a number of hits from 1 to 100, not \"ten\""},
  };
  // Every failure here is a value error, so usage must stay false in all of them.
  for (const auto& c : cases) {
    const std::string shown = (c.args.empty() ? "(none)" : c.args.front()) + " / " + c.conf;
    TServerOptions o;
    const TParsed p = TakeOptions(c.args, &c.conf, o);
    EXPECT_EQ(p.command, c.message.empty() ? TCommand::Run : TCommand::Bad) << shown;
    EXPECT_EQ(p.message, c.message) << shown;
    EXPECT_FALSE(p.usage) << shown;
    if (c.message.empty()) {
      EXPECT_EQ(o.match, c.match) << shown;
    }
  }
  // The help line is matched whole, with its padding, so the column after the option names is
  // checked too.
  EXPECT_NE(
      HelpText().find("\n  --match N               rounds: the first to give N hits wins each "
                      "(no rounds unless told)\n"),
      std::string::npos);
}

// --rounds K: the rounds that win a match, 3 unless told; a row like --match, on the command
// line and in srvKV.conf; without a match it changes nothing, and says so.
TEST(Options, RoundsOnTheCommandLineAndInTheFile) {
  // Case fields for --rounds, which defaults to 3 even with no --match.
  struct {
    std::vector<std::string> args;
    std::string conf;
    int rounds;
    std::string message;  // empty: the server runs
    // Warnings come from OptionWarnings on the merged options. A rounds value with no match yields
    // one line naming the value.
    std::vector<std::string> warnings;
  } const cases[] = {
      {{"--match", "5"}, "", 3, "", {}},
      {{"--match", "5", "--rounds", "1"}, "", 1, "", {}},
      {{"--match", "5", "--rounds=100"}, "", 100, "", {}},
      {{}, "match = 5\nrounds = 7\n", 7, "", {}},
      {{"--rounds", "2"}, "match = 5\nrounds = 7\n", 2, "", {}},
      {{"--rounds", "4"}, "", 4, "", {"rounds 4 has no effect without a match (--match N)"}},
      {{}, "rounds = 4\n", 4, "", {"rounds 4 has no effect without a match (--match N)"}},
      {{"--rounds", "0"}, "", 3, "--rounds takes a number of rounds from 1 to 100, not \"0\"", {}},
      {{"--rounds", "101"},
       "",
       3,
       "--rounds takes a number of rounds from 1 to 100, not \"101\"",
       {}},
      {{"--rounds"}, "", 3, "--rounds needs a number of rounds from 1 to 100", {}},
      {{},
       "match = 5\nrounds = three\n",
       3,
       "srvKV.conf line 2: rounds takes a number of rounds from 1 to 100, not \"three\"",
       {}},
  };
  for (const auto& c : cases) {
    // PrintToString shows every argument, since rows here differ past the first one.
    const std::string shown = ::testing::PrintToString(c.args) + " / " + c.conf;
    TServerOptions o;
    const TParsed p = TakeOptions(c.args, &c.conf, o);
    EXPECT_EQ(p.command, c.message.empty() ? TCommand::Run : TCommand::Bad) << shown;
    EXPECT_EQ(p.message, c.message) << shown;
    // On a rejected case neither rounds nor warnings are compared.
    if (!c.message.empty()) continue;
    EXPECT_EQ(o.rounds, c.rounds) << shown;
    EXPECT_EQ(OptionWarnings(o), c.warnings) << shown;
  }
  // The help shows the full --rounds line, padded to the same column as the other options.
  EXPECT_NE(HelpText().find("\n  --rounds K              with --match: the first to win K rounds "
                            "wins the match, and a new one begins (3 unless told)\n"),
            std::string::npos)
      << HelpText();
}

// The replays' options: a number, and a switch that takes no value on the command line and
// "yes" or "no" in srvKV.conf; --check-replay is a command of its own, like --help.
TEST(Options, RecordingOnTheCommandLineAndInTheFile) {
  // Case fields for the replay options. Default is 500 MB, and 0 is accepted as a value.
  struct {
    std::vector<std::string> args;
    std::string conf;
    int maxMb;
    // "--no-record=no" from the command line turns the file's "yes" back to false.
    bool noRecord;
    std::string message;  // empty: the server runs
  } const cases[] = {
      {{}, "", 500, false, ""},
      {{"--replays-max-mb", "0"}, "", 0, false, ""},
      {{"--replays-max-mb=20"}, "replays-max-mb = 9\n", 20, false, ""},
      {{}, "replays-max-mb = 9\nno-record = yes\n", 9, true, ""},
      {{"--no-record"}, "", 500, true, ""},
      {{"--no-record", "--bots", "2"}, "", 500, true, ""},
      {{"--no-record=no"}, "no-record = yes\n", 500, false, ""},
      {{},
       "no-record = maybe\n",
       500,
       false,
       "srvKV.conf line 1: no-record takes yes or no, not \"maybe\""},
      {{"--replays-max-mb", "-1"},
       "",
       500,
       false,
       "--replays-max-mb takes a number from 0 to 10000000, not \"-1\""},
      {{"--replays-max-mb"}, "", 500, false, "--replays-max-mb needs a number from 0 to 10000000"},
  };
  for (const auto& c : cases) {
    const std::string shown = (c.args.empty() ? "(none)" : c.args.front()) + " / " + c.conf;
    TServerOptions o;
    const TParsed p = TakeOptions(c.args, &c.conf, o);
    EXPECT_EQ(p.command, c.message.empty() ? TCommand::Run : TCommand::Bad) << shown;
    EXPECT_EQ(p.message, c.message) << shown;
    if (c.message.empty()) {
      EXPECT_EQ(o.replaysMaxMb, c.maxMb) << shown;
      EXPECT_EQ(o.noRecord, c.noRecord) << shown;
      // given holds the keys set from either source. "bots" must be in it only in the one row
      // whose second argument is "--bots".
      EXPECT_EQ(o.given.contains("bots"), c.args.size() > 1 && c.args[1] == "--bots") << shown;
    }
  }
  // One options object serves the three parses below; each call sets checkReplay anew.
  TServerOptions o;
  // The word after --check-replay is taken whole, space and all. The out-of-range "--bots 9" after
  // it does not turn the result Bad.
  TParsed p = ParseArguments({"--check-replay", "a b.kvr", "--bots", "9"}, o);
  EXPECT_EQ(p.command, TCommand::CheckReplay);
  EXPECT_EQ(o.checkReplay, "a b.kvr");
  p = ParseArguments({"--check-replay=x.kvr"}, o);
  EXPECT_EQ(p.command, TCommand::CheckReplay);
  EXPECT_EQ(o.checkReplay, "x.kvr");
  // With no file named, the command is Bad rather than CheckReplay.
  p = ParseArguments({"--check-replay"}, o);
  EXPECT_EQ(p.command, TCommand::Bad);
  EXPECT_EQ(p.message, "--check-replay needs a FILE");
}

// Usage and help are both derived from the option table. The help also lists the ctl commands,
// such as ban, top and save-replay.
TEST(Options, UsageAndHelpComeFromTheTable) {
  EXPECT_EQ(UsageText(),
            "usage: srvKV [--bots N] [--bot-level L] [--max-online N] [--match N] [--rounds K] "
            "[--name TEXT] [--dir DIR] [--conf FILE] [--control-socket PATH] [--replays-max-mb N] "
            "[--no-record] [--headless] [--help] [--version]\n"
            "       srvKV --check-replay FILE\n"
            "       srvKV ctl COMMAND [ARGS]\n");
  const std::string help = HelpText();
  // The help begins with the usage text, byte for byte.
  EXPECT_EQ(help.substr(0, UsageText().size()), UsageText());
  for (const char* line :
       {"\n  --bots N                computer-driven tanks kept in the slots no person holds (0 "
        "unless told)\n",
        "\n  --max-online N          players online at once (512 unless told)\n",
        "\n  ban NICK [MINUTES]      kicks the player",
        "\n  top [N]                 the N best players",
        "\n  --no-record             the games are not recorded",
        "\n  --check-replay FILE     computes the recorded game again",
        "\n  save-replay [SECONDS]   the last SECONDS of play"})
    EXPECT_NE(help.find(line), std::string::npos) << line;
}

// The usage and the help in Portuguese where the locale of messages is: every option's and every
// command's line has its Portuguese (an option added without one fails here), the columns stay.
TEST(Options, UsageAndHelpInTheLocalesLanguage) {
  // LC_ALL, LC_MESSAGES and LANG for one case; a null pointer unsets that variable.
  struct TCase {
    const char *all, *messages, *lang;
    bool portuguese;
  };
  // The three variables are saved before the loop and put back after it, so later tests in the
  // process see the locale they started with.
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    saved[name] = std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;
  // LC_ALL outranks LC_MESSAGES, which outranks LANG. "C" in LC_ALL keeps English despite LANG
  // pt_BR, and LC_MESSAGES pt_PT gives Portuguese over LANG en_US.
  const TCase cases[] = {
      {nullptr, nullptr, "pt_BR.UTF-8", true},  {nullptr, "pt_PT", "en_US", true},
      {"pt", nullptr, "en_US", true},           {"C", nullptr, "pt_BR", false},
      {nullptr, nullptr, "en_GB.UTF-8", false}, {nullptr, nullptr, nullptr, false},
  };
  for (const TCase& c : cases) {
    const auto set = [](const char* name, const char* value) {
      if (value)
        ::setenv(name, value, 1);
      else
        ::unsetenv(name);
    };
    set("LC_ALL", c.all);
    set("LC_MESSAGES", c.messages);
    set("LANG", c.lang);
    // The message shows "-" for each unset variable.
    EXPECT_EQ(PortugueseMessages(), c.portuguese)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
  for (const auto& [name, value] : saved) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }

  // PortugueseSay returns the translating callable regardless of the locale just restored.
  const TSay say = PortugueseSay();
  ASSERT_TRUE(say);
  // A help string that comes back unchanged has no translation. So every option row and control
  // command added needs its Portuguese here.
  for (const TOptionRow& row : OptionTable())
    EXPECT_NE(say(std::string(row.help).c_str()), row.help) << row.name;
  for (const TControlCommand& command : kControlCommands)
    EXPECT_NE(say(std::string(command.help).c_str()), command.help) << command.name;
  // "uso:" is shorter than "usage:", so the continuation lines are indented by 5 spaces rather
  // than 7 to stay under "srvKV".
  EXPECT_EQ(UsageText(OptionTable(), say),
            "uso: srvKV [--bots N] [--bot-level L] [--max-online N] [--match N] [--rounds K] "
            "[--name TEXT] [--dir DIR] [--conf FILE] [--control-socket PATH] [--replays-max-mb N] "
            "[--no-record] [--headless] [--help] [--version]\n"
            "     srvKV --check-replay ARQUIVO\n"
            "     srvKV ctl COMANDO [ARGUMENTOS]\n");
  // A help text built with the Portuguese callable, to check some of its lines and its heading.
  const std::string help = HelpText(OptionTable(), say);
  for (const char* line :
       {"\n  --bots N                tanques dirigidos pelo computador nos lugares sem pessoa (0 "
        "se nada for dito)\n",
        "\n  --headless              sem janela, mesmo onde uma tela responde\n",
        "\n  kick NICK               tira o jogador do jogo\n",
        "\nOp\xC3\xA7\xC3\xB5"
        "es:\n"})
    EXPECT_NE(help.find(line), std::string::npos) << line;
  // Without a translation the help is the English one, to the letter.
  EXPECT_EQ(HelpText(OptionTable(), {}), HelpText());
}

// The file the packages ship: every key of the table, commented out under its help, so that it
// sets nothing as shipped and each line reads once its '#' is taken off.
TEST(Options, ConfTextHoldsEveryKeyCommentedOut) {
  // The shipped file, compared whole. Each key's help comment ends with its accepted range, and
  // the key line under it shows an example value.
  EXPECT_EQ(ConfText(),
            "# srvKV.conf: the options of srvKV, one \"key = value\" per line; a line opening with "
            "'#' is a\n"
            "# comment. Every key is here, commented out: take the '#' off a line to set it. An "
            "option on\n"
            "# the command line wins over this file; a bad line stops the server with the line's "
            "number\n"
            "# (exit status 2).\n"
            "\n"
            "# computer-driven tanks kept in the slots no person holds (0 unless told); a number "
            "from 0 to 4.\n"
            "#bots = 0\n"
            "\n"
            "# their level: 1 for learning, 2 a fair fight (unless told), 3 hard; a number from 1 "
            "to 3.\n"
            "#bot-level = 2\n"
            "\n"
            "# players online at once (512 unless told); a number from 1 to 1000000.\n"
            "#max-online = 512\n"
            "\n"
            "# rounds: the first to give N hits wins each (no rounds unless told); a number of "
            "hits from 1 to 100.\n"
            "#match = 5\n"
            "\n"
            "# with --match: the first to win K rounds wins the match, and a new one begins (3 "
            "unless told); a number of rounds from 1 to 100.\n"
            "#rounds = 3\n"
            "\n"
            "# the server's name in the players' lists (the host name unless told; 32 characters "
            "shown at most); a text of 1 to 256 bytes.\n"
            "#name = Sala da Ana\n"
            "\n"
            "# the replays/ folder kept within N megabytes, the oldest files removed first (500 "
            "unless told; 0: no limit); a number from 0 to 10000000.\n"
            "#replays-max-mb = 500\n"
            "\n"
            "# the games are not recorded into replays/ (they are unless told); yes or no.\n"
            "#no-record = yes\n");

  std::string error;
  TServerOptions shipped;
  // As shipped, every key line is commented out, so the text is accepted and given stays empty.
  ASSERT_TRUE(ApplyConfig(ConfText(), shipped, error)) << error;
  EXPECT_TRUE(shipped.given.empty());

  // Every key of the file, and only those, comes with a line to uncomment; all uncommented at
  // once, the file reads whole and sets each of them.
  std::string uncommented;
  // Counts the rows allowed in the file, to compare with what the fully uncommented file sets.
  std::size_t keys = 0;
  // Command-line-only rows must have no key line, while every other row must show its example
  // value.
  for (const TOptionRow& row : OptionTable()) {
    const std::string line = "#" + std::string(row.name) + " = ";
    if (row.commandLineOnly) {
      EXPECT_EQ(ConfText().find("\n" + line), std::string::npos) << row.name;
      continue;
    }
    EXPECT_NE(ConfText().find("\n" + line + std::string(row.example) + "\n"), std::string::npos)
        << row.name;
    ++keys;
  }
  // Walks the text line by line. ConfText ends with '\n', so the last find stays in range.
  for (std::size_t at = 0; at < ConfText().size();) {
    const std::size_t nl = ConfText().find('\n', at);
    std::string line = ConfText().substr(at, nl - at);
    at = nl + 1;
    // "#key = value": no space before the " = "; the help lines have one at once.
    if (line.starts_with("#") && line.find(" = ") != std::string::npos &&
        line.find(' ') == line.find(" = "))
      line.erase(0, 1);
    // Every line is kept, uncommented or not, so the count that ApplyConfig reports still matches
    // the shipped file.
    uncommented += line + "\n";
  }
  TServerOptions all;
  ASSERT_TRUE(ApplyConfig(uncommented, all, error)) << error << "\n" << uncommented;
  // Each key line set exactly one key, and no command-line-only key slipped in.
  EXPECT_EQ(all.given.size(), keys);
  // The example values land as typed: bots 0, level 2, 512 online, match 5 and the example name.
  EXPECT_EQ(all.bots, 0);
  EXPECT_EQ(all.botLevel, 2);
  EXPECT_EQ(all.maxOnline, 512u);
  EXPECT_EQ(all.match, 5);
  EXPECT_EQ(all.name, "Sala da Ana");
}

}  // namespace
}  // namespace kv::srv::test
