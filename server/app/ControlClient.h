#pragma once
// The program's end of "srvKV ctl COMMAND [ARGS]" (the server's is TControlChannel).
#include <string>
#include <vector>

namespace kv::srv {

// Where the packaged service keeps its control socket: its runtime folder.
inline constexpr const char* kServiceControlSocket = "/run/srvkv/srvKV.ctl";

// Where "srvKV [--dir DIR] ctl" looks for a server, in this order: with --dir, srvKV.ctl in DIR
// alone; without it, srvKV.ctl in the program's own folder (programFolder, ending with '/'), then
// the packaged service's socket.
std::vector<std::string> ControlSocketPaths(const std::string& dir,
                                            const std::string& programFolder);

// Sends words to the first server that takes the connection at one of paths, in their order,
// prints its answer (standard output when done, standard error when refused) and gives the exit
// status: 0 done, 1 refused or no server, 2 a command that is not one (told before any server is
// looked for). When none does: "no server running here", or the first reason other than nobody
// listening there (a socket this user may not use, say).
int SendControlCommand(const std::vector<std::string>& paths,
                       const std::vector<std::string>& words);

}  // namespace kv::srv
