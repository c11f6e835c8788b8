#pragma once
// srvKV's options, in one table that gives the command line ("--bots 3" or "--bots=3"), the
// lines of srvKV.conf ("bots = 3") and the texts of --help and of the usage line. A new option is
// one row of OptionTable() and, when it needs one, a field of TServerOptions.
//
// srvKV.conf, in the game folder (or the file that --conf names), is read first; the command line
// wins over it:
//
//   # the server's options, one "key = value" per line; '#' opens a comment line
//   bots = 2
//   bot-level = 3
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "server/battle/Bots.h"
#include "server/battle/Score.h"

namespace kv::srv {

struct TServerOptions {
  int bots = 0;  // computer-driven tanks kept in the slots no person holds
  int botLevel = kDefaultBotLevel;
  std::size_t maxOnline = 512;  // players online at once
  int match = 0;                // hits that win a round; 0: no rounds
  std::string name;             // the answer to a probe, as typed; empty: the host name
  std::string dir;              // the game folder; empty: the program's own
  std::string conf;             // the options' file; empty: srvKV.conf in the game folder
  // The control socket; empty: srvKV.ctl in the game folder. Elsewhere it is made for the
  // server's group, and srvKV.ctl in the game folder leads to it.
  std::string controlSocket;
  bool headless = false;    // no window even where a display can be reached (--headless)
  int replaysMaxMb = 500;   // the replays' folder at most this large; 0: no limit
  bool noRecord = false;    // no replays at all (--no-record)
  std::string checkReplay;  // the file of --check-replay FILE
  // The names of the options that the file or the command line set, for the warnings.
  std::set<std::string, std::less<>> given;
};

// How an option takes its value: what it accepts, for the messages ("a number from 0 to 4"), and
// the setter, false when the text is not such a value.
struct TOptionValue {
  std::string accepts;
  std::function<bool(TServerOptions&, std::string_view)> set;
};

struct TOptionRow {
  std::string_view name;         // "bots": "--bots" on the command line, "bots" in srvKV.conf
  std::string_view placeholder;  // "N", in the usage line
  std::string_view help;         // its line of --help
  TOptionValue value;
  bool commandLineOnly = false;  // not a key of srvKV.conf
  std::string_view example;      // its commented line in ConfText(): "key = example"
  // A switch: on the command line it takes no value ("--no-record"); in srvKV.conf it is
  // "no-record = yes" or "no".
  bool isSwitch = false;
};

// A whole number in lo..hi, nothing else (no sign, no spaces), stored in field.
TOptionValue Number(int TServerOptions::*field, int lo, int hi);
TOptionValue Number(std::size_t TServerOptions::*field, std::size_t lo, std::size_t hi);
// "yes" or "no", stored in field.
TOptionValue Switch(bool TServerOptions::*field);
// Text of 1 to maxBytes bytes, stored in field as given.
TOptionValue Text(std::string TServerOptions::*field, std::size_t maxBytes);

const std::vector<TOptionRow>& OptionTable();

// What the command line asks for.
enum class TCommand {
  Run,          // start the server
  Help,         // print HelpText() and end
  Version,      // print the version and end
  CheckReplay,  // compute the replay file again and compare (file): exit 0 when identical
  Bad,          // print message (and the usage when usage is set) on standard error; exit status 2
};
struct TParsed {
  TCommand command = TCommand::Run;
  std::string message;  // what is wrong, one line without "srvKV: " or newline
  bool usage = false;   // an option nobody knows: the usage line follows
};

// The arguments after the program's name, applied to options in their order.
TParsed ParseArguments(const std::vector<std::string>& args, TServerOptions& options,
                       const std::vector<TOptionRow>& table = OptionTable());

// The text of srvKV.conf applied to options; false with error ("line 3: ...") at the first line
// that is not a comment, blank, or "key = value" with a known key and a good value.
bool ApplyConfig(std::string_view text, TServerOptions& options, std::string& error,
                 const std::vector<TOptionRow>& table = OptionTable());

// The UTF-8 byte-order mark, skipped at the start of srvKV.conf.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// srvKV.conf is a few lines; anything larger is no list of options.
inline constexpr std::size_t kMaxConfBytes = 64 * 1024;

enum class TConfRead { Missing, Read, Bad };
// srvKV.conf at path into text. Never blocks and never reads without end: only a regular file
// (or a link to one) of at most kMaxConfBytes is read; a FIFO, a device, a folder or a larger
// file is Bad, with error saying why (one line, without "srvKV: ").
TConfRead ReadConfigFile(const std::string& path, std::string& text, std::string& error);

// Everything together: the command line is checked first (so that --help and --version work
// whatever the file says), then confText (srvKV.conf's text; null: there is none) is applied and
// the command line over it. A bad line of the file is Bad with "CONFNAME line N: ..." (confName:
// "srvKV.conf", or the path that --conf gave). The caller reads the file from the game folder or
// from --conf, which the command line alone may name.
TParsed TakeOptions(const std::vector<std::string>& args, const std::string* confText,
                    TServerOptions& options, const std::vector<TOptionRow>& table = OptionTable(),
                    std::string_view confName = "srvKV.conf");

// Lines about options that are set but change nothing (each without newline).
std::vector<std::string> OptionWarnings(const TServerOptions& options);

// srvKV.conf with every key of the table, each commented out with its help above it: the file
// the packages ship, made from the table so that it lists exactly the keys there are.
std::string ConfText(const std::vector<TOptionRow>& table = OptionTable());

// "usage: srvKV [--bots N] ... [--headless] ..." and its second line for the control commands,
// with newlines.
std::string UsageText(const std::vector<TOptionRow>& table = OptionTable());
// The usage, then one line per option and per control command.
std::string HelpText(const std::vector<TOptionRow>& table = OptionTable());

}  // namespace kv::srv
