#pragma once
// The program's end of "srvKV ctl COMMAND [ARGS]" (the server's is TControlChannel).
#include <string>
#include <vector>

namespace kv::srv {

// Sends words to the server at path, prints its answer (standard output when done, standard
// error when refused) and gives the exit status: 0 done, 1 refused or no server, 2 a command
// that is not one (told before any server is looked for).
int SendControlCommand(const std::string& path, const std::vector<std::string>& words);

}  // namespace kv::srv
