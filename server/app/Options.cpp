/*
 * Builds the server's option table and drives the command line, the config file and the help texts
 * from it; each row pairs a name with a TOptionValue whose setter turns text into a field of
 * TServerOptions through a member pointer. TakeOptions first runs ParseArguments into a scratch
 * TServerOptions, so that help, version, check-replay or a bad argument ends things before the
 * file is read. It then applies the config text with ApplyConfig and parses the arguments again
 * over it, so the command line wins. Every successful Set records the row's name in options.given,
 * which OptionWarnings reads. ConfText, UsageText and HelpText render the same table, and HelpText
 * can go through the translator that PortugueseSay loads.
 */
#include "server/app/Options.h"

#include <QTranslator>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "server/base/AtomicFile.h"
#include "server/base/Text.h"
#include "server/host/ControlCommands.h"

namespace kv::srv {

namespace {

// Shared by both Number overloads. The accepts text is built from the bounds, e.g. lo 1 and hi
// 1000000 give "a number from 1 to 1000000". The setter hands the text, the bounds and the field
// to TakeNumber, whose result is its answer. Everything is captured by value, so the lambda
// outlives this call.
template <class T>
TOptionValue NumberOf(T TServerOptions::*field, T lo, T hi) {
  return {"a number from " + std::to_string(lo) + " to " + std::to_string(hi),
          [field, lo, hi](TServerOptions& o, std::string_view text) {
            return TakeNumber(text, lo, hi, o.*field);
          }};
}

// "a number of hits from 1 to 100": v's values named for what they count.
TOptionValue WhatItCounts(TOptionValue v, std::string_view what) {
  // Inserts right after the 9 characters of "a number ", so it only reads well on a value made by
  // Number: "a number from 1 to 100" becomes "a number of hits from 1 to 100".
  v.accepts.insert(std::string_view("a number ").size(), "of " + std::string(what) + " ");
  return v;
}

// Linear search on the exact name, where the first match wins; nullptr makes the callers report an
// unknown option or key.
const TOptionRow* Find(const std::vector<TOptionRow>& table, std::string_view name) {
  for (const TOptionRow& row : table)
    if (row.name == name) return &row;
  return nullptr;
}

// Sets row from text; false with error ("NAME takes ..., not "text"").
bool Set(const TOptionRow& row, std::string_view shownName, std::string_view text,
         TServerOptions& options, std::string& error) {
  // shownName is "--bots" on the command line and "bots" in the file, so the message matches what
  // was typed, e.g. --max-online takes a number from 1 to 1000000, not "x".
  if (!row.value.set(options, text)) {
    error = std::string(shownName) + " takes " + row.value.accepts + ", not \"" +
            std::string(text) + "\"";
    return false;
  }
  // Records the row's bare name, never shownName, so OptionWarnings finds "bot-level" whichever
  // source set it; a repeat adds nothing to the set.
  options.given.emplace(row.name);
  return true;
}

// Trailing '\r' is stripped as well, so a file saved with CRLF line ends parses like one with LF.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// Non-template entry points: the member pointer's type picks the overload, and NumberOf is
// instantiated for int and size_t only.
TOptionValue Number(int TServerOptions::*field, int lo, int hi) {
  return NumberOf(field, lo, hi);
}
TOptionValue Number(std::size_t TServerOptions::*field, std::size_t lo, std::size_t hi) {
  return NumberOf(field, lo, hi);
}

// Only lowercase "yes" or "no" is accepted; "Yes" or "1" fails, and the field is then left as it
// was.
TOptionValue Switch(bool TServerOptions::*field) {
  return {"yes or no", [field](TServerOptions& o, std::string_view text) {
            if (text != "yes" && text != "no") return false;
            o.*field = text == "yes";
            return true;
          }};
}

// Empty text is refused, so a given value never falls back to the empty "use the default" meaning
// of these fields; the limit counts bytes, not characters.
TOptionValue Text(std::string TServerOptions::*field, std::size_t maxBytes) {
  return {"a text of 1 to " + std::to_string(maxBytes) + " bytes",
          [field, maxBytes](TServerOptions& o, std::string_view text) {
            if (text.empty() || text.size() > maxBytes) return false;
            o.*field = text;
            return true;
          }};
}

// Built once, on the first call. Row order is the order of the usage line, of --help and of
// ConfText. The rows for dir, conf and control-socket are command-line only, so ConfText leaves
// them out and ApplyConfig refuses them. QT_TRANSLATE_NOOP marks each help text for the
// translation tools but leaves it English here.
const std::vector<TOptionRow>& OptionTable() {
  static const std::vector<TOptionRow> table{
      {"bots", "N",
       QT_TRANSLATE_NOOP("srvKV",
                         "computer-driven tanks kept in the slots no person holds (0 unless told)"),
       Number(&TServerOptions::bots, 0, kSlots), false, "0"},
      {"bot-level", "L",
       QT_TRANSLATE_NOOP("srvKV",
                         "their level: 1 for learning, 2 a fair fight (unless told), 3 hard"),
       Number(&TServerOptions::botLevel, kMinBotLevel, kMaxBotLevel), false, "2"},
      {"max-online", "N", QT_TRANSLATE_NOOP("srvKV", "players online at once (512 unless told)"),
       Number(&TServerOptions::maxOnline, std::size_t{1}, std::size_t{1000000}), false, "512"},
      {"match", "N",
       QT_TRANSLATE_NOOP("srvKV",
                         "rounds: the first to give N hits wins each (no rounds unless told)"),
       WhatItCounts(Number(&TServerOptions::match, kMinMatchHits, kMaxMatchHits), "hits"), false,
       "5"},
      {"rounds", "K",
       QT_TRANSLATE_NOOP("srvKV",
                         "with --match: the first to win K rounds wins the match, and a new one "
                         "begins (3 unless told)"),
       WhatItCounts(Number(&TServerOptions::rounds, kMinMatchRounds, kMaxMatchRounds), "rounds"),
       false, "3"},
      {"name", "TEXT",
       QT_TRANSLATE_NOOP("srvKV",
                         "the server's name in the players' lists (the host name unless told; 32 "
                         "characters shown at most)"),
       Text(&TServerOptions::name, 256), false, "Sala da Ana"},
      {"dir",
       "DIR",
       QT_TRANSLATE_NOOP("srvKV",
                         "the game folder, for its files and srvKV.conf (the program's own unless "
                         "told)"),
       Text(&TServerOptions::dir, 4096),
       true,
       {}},
      {"conf",
       "FILE",
       QT_TRANSLATE_NOOP("srvKV",
                         "the options' file, read in place of srvKV.conf in the game folder"),
       Text(&TServerOptions::conf, 4096),
       true,
       {}},
      {"control-socket",
       "PATH",
       QT_TRANSLATE_NOOP("srvKV",
                         "the control socket, open to the server's group (srvKV.ctl in the game "
                         "folder, its user's only, unless told)"),
       Text(&TServerOptions::controlSocket, 107),
       true,
       {}},
      {"replays-max-mb", "N",
       QT_TRANSLATE_NOOP("srvKV",
                         "the replays/ folder kept within N megabytes, the oldest files removed "
                         "first (500 unless told; 0: no limit)"),
       Number(&TServerOptions::replaysMaxMb, 0, 10000000), false, "500"},
      {"no-record", "",
       QT_TRANSLATE_NOOP("srvKV",
                         "the games are not recorded into replays/ (they are unless told)"),
       Switch(&TServerOptions::noRecord), false, "yes", true},
  };
  return table;
}

// Works left to right, so a repeated option keeps its last value. Help, version and check-replay
// return at once and ignore the arguments after them, even though earlier ones may already be in
// options.
TParsed ParseArguments(const std::vector<std::string>& args, TServerOptions& options,
                       const std::vector<TOptionRow>& table) {
  TParsed parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--help" || a == "-h") return {TCommand::Help, {}, false};
    if (a == "--version") return {TCommand::Version, {}, false};
    // Takes both "--check-replay FILE" and "--check-replay=FILE". inWord is true only for the '='
    // form: "--check-replay=a.rep" has 20 characters against 14, and the path is "a.rep".
    if (a == "--check-replay" || a.starts_with("--check-replay=")) {
      const bool inWord = a.size() > std::string_view("--check-replay").size();
      if (!inWord && i + 1 >= args.size())
        return {TCommand::Bad, "--check-replay needs a FILE", false};
      options.checkReplay = inWord ? std::string(a.substr(a.find('=') + 1)) : args[i + 1];
      return {TCommand::CheckReplay, {}, false};
    }
    // Handled outside the table, so it can never be a key of srvKV.conf.
    if (a == "--headless") {  // a switch: it takes no value
      options.headless = true;
      options.given.emplace("headless");
      continue;
    }
    const TOptionRow* row = nullptr;
    std::string_view text;
    bool hasValue = false;
    // An argument without "--" (e.g. "-x" or a bare word) leaves row null and ends as an unknown
    // option.
    if (a.starts_with("--")) {
      const std::size_t eq = a.find('=');
      // The name runs from index 2 to the '='. For "--bots=3", eq is 6, so the length is 4
      // ("bots") and text is "3"; without '=', a length of npos takes the rest.
      row = Find(table, a.substr(2, eq == std::string_view::npos ? eq : eq - 2));
      if (eq != std::string_view::npos) {
        text = a.substr(eq + 1);
        hasValue = true;
      } else if (row && row->isSwitch) {
        text = "yes";
        hasValue = true;
      } else if (row && i + 1 < args.size()) {
        text = args[++i];
        hasValue = true;
      }
    }
    // Only an unknown option asks for the usage line.
    if (!row) return {TCommand::Bad, "unknown option \"" + std::string(a) + "\"", true};
    const std::string shown = "--" + std::string(row->name);
    // An option last on the line with no value, e.g. "--bots needs a number from ...".
    if (!hasValue) return {TCommand::Bad, shown + " needs " + row->value.accepts, false};
    if (!Set(*row, shown, text, options, parsed.message)) {
      parsed.command = TCommand::Bad;
      return parsed;
    }
  }
  return parsed;
}

// number counts every line, blank and comment lines included, so it matches an editor's line
// numbers. It stops at the first bad line, and the lines before it stay applied.
bool ApplyConfig(std::string_view text, TServerOptions& options, std::string& error,
                 const std::vector<TOptionRow>& table) {
  // Editors on some systems open a UTF-8 file with a byte-order mark; it is no part of a key.
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  int number = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = Trim(text.substr(0, nl));
    // A last line without '\n' is consumed whole, which ends the loop.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++number;
    // A comment needs '#' as its first non-blank character; a '#' after a value is part of the
    // value.
    if (line.empty() || line.front() == '#') continue;
    const std::string at = "line " + std::to_string(number) + ": ";
    // Split at the first '=', so the value may hold more: "name = a=b" sets name to "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      error = at + "not \"key = value\"";
      return false;
    }
    const std::string_view key = Trim(line.substr(0, eq));
    const TOptionRow* row = Find(table, key);
    if (!row) {
      error = at + "unknown key \"" + std::string(key) + "\"";
      return false;
    }
    if (row->commandLineOnly) {
      error = at + std::string(key) + " is given on the command line only";
      return false;
    }
    std::string why;
    // The bare key serves as the shown name, so the message reads "line N: bots takes ...".
    if (!Set(*row, key, Trim(line.substr(eq + 1)), options, why)) {
      error = at + why;
      return false;
    }
  }
  return true;
}

// Asks for one byte more than the limit, so an oversized file is told apart from one exactly at
// the limit without reading it all. An exception becomes Bad with its text, and no result means
// Missing.
TConfRead ReadConfigFile(const std::string& path, std::string& text, std::string& error) {
  std::optional<std::string> read;
  try {
    read = ReadFileUpTo(path, kMaxConfBytes + 1);
  } catch (const std::exception& e) {
    error = e.what();
    return TConfRead::Bad;
  }
  if (!read) return TConfRead::Missing;
  if (read->size() > kMaxConfBytes) {
    error = "\"" + path + "\" is larger than " + std::to_string(kMaxConfBytes / 1024) +
            " KiB, which no list of options needs: it is not read";
    return TConfRead::Bad;
  }
  // text is written only on Read; on Missing or Bad it stays as it was.
  text = std::move(*read);
  return TConfRead::Read;
}

TParsed TakeOptions(const std::vector<std::string>& args, const std::string* confText,
                    TServerOptions& options, const std::vector<TOptionRow>& table,
                    std::string_view confName) {
  TServerOptions scratch;
  TParsed parsed = ParseArguments(args, scratch, table);
  // On any early command, options is still untouched, since only scratch was written.
  if (parsed.command != TCommand::Run) return parsed;
  if (confText && !ApplyConfig(*confText, options, parsed.message, table)) {
    parsed.command = TCommand::Bad;
    parsed.message = std::string(confName) + " " + parsed.message;
    return parsed;
  }
  return ParseArguments(args, options, table);
}

// Goes by given, so only a value set explicitly warns: bot-level 3 with bots still 0 gives one
// line.
std::vector<std::string> OptionWarnings(const TServerOptions& options) {
  std::vector<std::string> lines;
  if (options.given.contains("bot-level") && options.bots == 0)
    lines.push_back("bot-level " + std::to_string(options.botLevel) +
                    " has no effect without computer-driven tanks (--bots N)");
  if (options.given.contains("rounds") && options.match == 0)
    lines.push_back("rounds " + std::to_string(options.rounds) +
                    " has no effect without a match (--match N)");
  return lines;
}

// Each key line starts with '#' and no space ("#bots = 0"), so deleting one character sets it;
// command-line-only rows are skipped.
std::string ConfText(const std::vector<TOptionRow>& table) {
  std::string text =
      "# srvKV.conf: the options of srvKV, one \"key = value\" per line; a line opening with '#' "
      "is a\n# comment. Every key is here, commented out: take the '#' off a line to set it. An "
      "option on\n# the command line wins over this file; a bad line stops the server with the "
      "line's number\n# (exit status 2).\n";
  for (const TOptionRow& row : table) {
    if (row.commandLineOnly) continue;
    text += "\n# " + std::string(row.help) + "; " + row.value.accepts + ".\n#" +
            std::string(row.name) + " = " + std::string(row.example) + "\n";
  }
  return text;
}

std::string UsageText(const std::vector<TOptionRow>& table, const TSay& say) {
  // With no say, the English text is used as it stands.
  const auto word = [&say](const char* english) { return say ? say(english) : english; };
  std::string text = word(QT_TRANSLATE_NOOP("srvKV", "usage: srvKV"));
  for (const TOptionRow& row : table)
    text += " [--" + std::string(row.name) + (row.isSwitch ? "" : " ") +
            std::string(row.placeholder) + "]";
  // These four are not rows of the table, so they are added by hand.
  text += " [--headless] [--help] [--version]\n" +
          word(QT_TRANSLATE_NOOP("srvKV", "       srvKV --check-replay FILE\n")) +
          word(QT_TRANSLATE_NOOP("srvKV", "       srvKV ctl COMMAND [ARGS]\n"));
  return text;
}

std::string HelpText(const std::vector<TOptionRow>& table, const TSay& say) {
  const auto word = [&say](const char* english) { return say ? say(english) : english; };
  // The left column is padded to 24 characters and always gets at least two spaces after it:
  // "--bots N" becomes 24 wide, and a 30-character left becomes 32.
  const auto line = [](std::string left, const std::string& help) {
    left.resize(std::max<std::size_t>(left.size() + 2, 24), ' ');
    return "  " + left + help + "\n";
  };
  std::string text =
      UsageText(table, say) +
      word(QT_TRANSLATE_NOOP("srvKV",
                             "\nThe korvane game server. It keeps its files beside itself: "
                             "cadastro.txt, mapa.tbl,\nbans.txt, and srvKV.conf (\"key = value\" "
                             "lines of the options below; the command\nline wins over them).\n\n"
                             "Options:\n"));
  for (const TOptionRow& row : table)
    text += line(
        "--" + std::string(row.name) + (row.isSwitch ? "" : " ") + std::string(row.placeholder),
        word(std::string(row.help).c_str()));
  text += line("--headless",
               word(QT_TRANSLATE_NOOP("srvKV", "no window, even where a display can be reached")));
  text += line("--check-replay FILE",
               word(QT_TRANSLATE_NOOP(
                   "srvKV",
                   "computes the recorded game again from its start and its commands and compares "
                   "every tick; exit status 0 when all are identical, 1 with the first tick that "
                   "differs, 2 when the file does not read")));
  text += line("--help", word(QT_TRANSLATE_NOOP("srvKV", "this text")));
  text += line("--version", word(QT_TRANSLATE_NOOP("srvKV", "the version")));
  text += word(QT_TRANSLATE_NOOP(
      "srvKV",
      "\nThe window (the players' grid) opens where a display can be reached: the platform that\n"
      "QT_QPA_PLATFORM names, else the X display of DISPLAY when it takes a connection, else the\n"
      "Wayland display of WAYLAND_DISPLAY. srvKV tries the display before it opens a window; when\n"
      "none answers, or with --headless, it serves without a window (a console line says why\n"
      "when a display was named but did not answer).\n"));
  text += word(QT_TRANSLATE_NOOP("srvKV",
                                 "\nCommands to the server running from this folder (srvKV ctl "
                                 "COMMAND):\n"));
  for (const TControlCommand& c : kControlCommands)
    text += line(std::string(c.name) + (c.args.empty() ? "" : " ") + std::string(c.args),
                 word(std::string(c.help).c_str()));
  return text;
}

// The first non-empty variable decides, and later ones are ignored: LC_MESSAGES=C with LANG=pt_BR
// gives false, while an empty LC_ALL with LANG=pt_BR gives true.
bool PortugueseMessages() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string_view(value).starts_with("pt");
  }
  return false;
}

TSay PortugueseSay() {
  // Shared so that every copy of the returned function keeps the translator alive.
  auto translator = std::make_shared<QTranslator>();
  // An empty TSay on a failed load makes the word lambdas in UsageText and HelpText fall back to
  // English.
  if (!translator->load(QStringLiteral(":/i18n/srvKV_pt.qm"))) return {};
  return [translator](const char* english) {
    const QString shown = translator->translate("srvKV", english);
    // A string with no translation comes back empty and is shown in English.
    return shown.isEmpty() ? std::string(english) : shown.toStdString();
  };
}

}  // namespace kv::srv
