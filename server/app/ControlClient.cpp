/*
 * Sends one control command to the first server that accepts a connection at one of several socket
 * paths. ControlSocketPaths chooses the candidate paths. SendControlCommand checks the words
 * against the command table, builds the NUL-separated request, tries Connect on each path in
 * order, sends the request, waits for the answer and turns the status byte into an exit code.
 */
#include "server/app/ControlClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "server/host/ControlChannel.h"
#include "server/host/ControlCommands.h"

namespace kv::srv {

namespace {

// A connection to the server at path; -1 with err set when there is none.
int Connect(const std::string& path, int& err) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    // ENAMETOOLONG is neither ENOENT nor ECONNREFUSED, so the caller reports it as a real reason
    // and not as nobody there.
    err = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    err = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::vector<std::string> ControlSocketPaths(const std::string& dir,
                                            const std::string& programFolder) {
  // "run" and "run/" both give "run/srvKV.ctl".
  if (!dir.empty()) return {(dir.ends_with('/') ? dir : dir + "/") + "srvKV.ctl"};
  return {programFolder + "srvKV.ctl", kServiceControlSocket};
}

int SendControlCommand(const std::vector<std::string>& paths,
                       const std::vector<std::string>& words) {
  const TControlCommand* command = words.empty() ? nullptr : FindControlCommand(words[0]);
  if (!command) {
    std::fprintf(
        stderr, "srvKV ctl: %s; the commands:",
        words.empty() ? "which command?" : ("unknown command \"" + words[0] + "\"").c_str());
    for (const TControlCommand& c : kControlCommands)
      std::fprintf(stderr, " %.*s", static_cast<int>(c.name.size()), c.name.data());
    std::fputs("\n", stderr);
    return 2;
  }
  // Takes is given the number of words after the command's name.
  if (!command->Takes(words.size() - 1)) {
    std::fprintf(stderr, "%s\n", command->Usage().c_str());
    return 2;
  }
  std::string request = std::to_string(words.size()) + '\0';
  for (const std::string& w : words) request += w + '\0';
  if (request.size() > static_cast<std::size_t>(kMaxRequestBytes)) {
    std::fputs("srvKV ctl: the command is too long\n", stderr);
    return 2;
  }

  int fd = -1;
  std::string why;  // the first reason other than nobody there
  for (const std::string& path : paths) {
    int err = 0;
    fd = Connect(path, err);
    if (fd >= 0) break;
    // ENOENT and ECONNREFUSED just move on to the next path. Only the first other error is kept
    // for the final message.
    if (why.empty() && err != ENOENT && err != ECONNREFUSED) why = path + ": " + std::strerror(err);
  }
  if (fd < 0) {
    if (why.empty())
      std::fputs("srvKV ctl: no server running here\n", stderr);
    else
      std::fprintf(stderr, "srvKV ctl: %s\n", why.c_str());
    return 1;
  }
  std::string answer;
  bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size());
  // A busy server answers between two ticks; ten seconds is a server that no longer does.
  while (ok) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or a poll error leaves ok false, which the check below reports as no answer.
    if (::poll(&p, 1, 10000) != 1) {
      ok = false;
      break;
    }
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) ok = false;
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // An answer counts only if it starts with the '0' or '1' status byte.
  if (!ok || answer.empty() || (answer[0] != '0' && answer[0] != '1')) {
    std::fputs("srvKV ctl: the server did not answer\n", stderr);
    return 1;
  }
  std::fputs(answer.c_str() + 1, answer[0] == '0' ? stdout : stderr);
  return answer[0] == '0' ? 0 : 1;
}

}  // namespace kv::srv
