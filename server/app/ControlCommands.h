#pragma once
// The commands of "srvKV ctl COMMAND [ARGS]", for the program that sends them (which checks the
// name and the number of arguments before it looks for a server) and for --help.
#include <array>
#include <string_view>

namespace kv::srv {

struct TControlCommand {
  std::string_view name;
  std::string_view args;  // as the help shows them
  std::string_view help;
  int minArgs, maxArgs;  // maxArgs -1: every word after the first ones, joined by spaces
};

inline constexpr std::array<TControlCommand, 10> kControlCommands{{
    {"status", "",
     "the players in tanks with their points, the line, who is online, the computer-driven "
     "tanks, the round",
     0, 0},
    {"kick", "NICK", "sends the player out of the game", 1, 1},
    {"ban", "NICK [MINUTES]",
     "kicks the player and refuses the nickname's log-ins, for good or "
     "for MINUTES",
     1, 2},
    {"unban", "NICK", "lifts a ban", 1, 1},
    {"bans", "", "the bans in force", 0, 0},
    {"bots", "N", "keeps N computer-driven tanks (0 to 4) from now on", 1, 1},
    {"bot-level", "L", "their level (1 to 3) from now on", 1, 1},
    {"say", "TEXT", "a line to every player online", 1, -1},
    {"save", "", "writes cadastro.txt now", 0, 0},
    {"top", "[N]", "the N best players by points (10 unless told)", 0, 1},
}};

inline const TControlCommand* FindControlCommand(std::string_view name) {
  for (const TControlCommand& c : kControlCommands)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace kv::srv
