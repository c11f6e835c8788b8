#pragma once
// The operator's commands ("srvKV ctl COMMAND [ARGS]"), one row each: the name, the arguments and
// the line of --help, how many arguments it takes, and what it does to the running server. The
// program that sends a command checks its name and its number of arguments against the same rows
// before it looks for a server; the server's end runs it (RunControlCommand).
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv {
class TServer;
}

namespace kv::srv {

// A command's answer: done or refused, and the text for the operator.
struct TAnswer {
  bool done = true;
  std::string text;  // UTF-8, ends with "\n"
};

struct TControlCommand {
  std::string_view name;
  std::string_view args;  // as the help shows them
  std::string_view help;
  int minArgs, maxArgs;  // maxArgs -1: every word after the first ones, joined by spaces
  // words[0] is the name, and the number of arguments is one that Takes.
  TAnswer (*run)(TServer& server, const std::vector<std::string>& words);

  bool Takes(std::size_t count) const;  // whether it takes count arguments
  std::string Usage() const;            // "usage: srvKV ctl ban NICK [MINUTES]"
};

extern const std::array<TControlCommand, 11> kControlCommands;

const TControlCommand* FindControlCommand(std::string_view name);

// Runs one command (its words, as typed: UTF-8) on the server and writes it on the console.
TAnswer RunControlCommand(TServer& server, const std::vector<std::string>& words);

}  // namespace kv::srv
