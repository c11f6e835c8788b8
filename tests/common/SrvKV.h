#pragma once
// The real srvKV as a child of the test: run from a folder of its own (the built program linked
// or copied there, since it keeps its files beside itself), its standard output and error
// gathered without blocking, its end awaited with a bound. Qt-free, so that a test may start it
// from a thread that has entered a network namespace of its own (the child inherits it).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/common/Files.h"

extern char** environ;

namespace kv::test {

class TSrvKV {
 public:
  // A new folder "<name>-XXXXXX" under the temporary directory holding the program; removed with
  // the object. KV_SRVKV names another build to try the tests on (an older one, say).
  explicit TSrvKV(const std::string& name) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    const char* other = std::getenv("KV_SRVKV");
    const fs::path program = other ? fs::path(other) : fs::path(KV_BIN_DIR) / "srvKV";
    std::error_code ec;
    fs::create_hard_link(program, dir_ / "srvKV", ec);
    if (ec) fs::copy_file(program, dir_ / "srvKV", ec);
  }
  ~TSrvKV() {
    Kill();
    CloseOutput();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  TSrvKV(const TSrvKV&) = delete;
  TSrvKV& operator=(const TSrvKV&) = delete;

  // Whether the folder and the program in it are there.
  bool Ready() const { return !dir_.empty() && std::filesystem::exists(dir_ / "srvKV"); }
  std::string Dir() const { return dir_.string(); }
  std::string Path(std::string_view name) const { return (dir_ / name).string(); }
  void Put(std::string_view name, const std::string& bytes) const { WriteAll(Path(name), bytes); }

  // The environment of the next start: this process's, with QT_QPA_PLATFORM=offscreen and what
  // these set (nullopt: removed).
  void SetEnv(const std::string& name, std::optional<std::string> value) {
    env_[name] = std::move(value);
  }
  // The next start's standard error: a pipe of this many bytes that is never read.
  void LeaveStderrUnread(int pipeBytes) { unreadStderrBytes_ = pipeBytes; }

  // Starts the program in its folder; false when it could not be.
  bool Start(const std::vector<std::string>& args = {}) {
    Kill();
    CloseOutput();
    out_.clear();
    err_.clear();
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return false;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
      ::close(outPipe[0]);
      ::close(outPipe[1]);
      return false;
    }
    if (unreadStderrBytes_ > 0) ::fcntl(errPipe[1], F_SETPIPE_SZ, unreadStderrBytes_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    const std::string program = Path("srvKV");
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::map<std::string, std::optional<std::string>> set = env_;
    if (!set.contains("QT_QPA_PLATFORM")) set["QT_QPA_PLATFORM"] = "offscreen";
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (!set.contains(std::string(entry.substr(0, entry.find('='))))) envText.emplace_back(entry);
    }
    for (const auto& [name, value] : set)
      if (value) envText.push_back(name + "=" + *value);
    std::vector<char*> env;
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    ::fcntl(outFd_, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd_, F_SETFL, O_NONBLOCK);
    status_ = 0;
    return pid_ > 0;
  }
  // Starts the program and waits up to ms for its end; false when it did not start or end.
  bool Run(const std::vector<std::string>& args, int ms) { return Start(args) && WaitExit(ms); }
  pid_t Pid() const { return pid_; }

  // Standard output and error so far.
  const std::string& Stdout() {
    Drain(outFd_, out_);
    return out_;
  }
  const std::string& Stderr() {
    if (unreadStderrBytes_ == 0) Drain(errFd_, err_);
    return err_;
  }
  // Closes this end of the standard error pipe (the program's next writes meet a broken pipe).
  void CloseStderr() {
    if (errFd_ >= 0) ::close(errFd_);
    errFd_ = -1;
  }

  // Whether standard error holds text (from byte `from` on) within ms.
  bool WaitFor(const std::string& text, int ms, std::size_t from = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      if (Stderr().find(text, from) != std::string::npos) return true;
      if (Exited()) return Stderr().find(text, from) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Whether the program has ended (then Status() holds its wait status).
  bool Exited() {
    if (pid_ <= 0) return true;
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }
  // Waits up to ms for the end, reading its output meanwhile; false when it did not come.
  bool WaitExit(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!Exited()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      Stdout();
      Stderr();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stdout();
    Stderr();
    return true;
  }
  // The wait status of the last end, and what it means.
  int Status() const { return status_; }
  bool EndedNormally() const { return WIFEXITED(status_); }
  // The exit code, or -1 when a signal ended it.
  int ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

  bool Signal(int sig) const { return pid_ > 0 && ::kill(pid_, sig) == 0; }
  bool Terminate() const { return Signal(SIGTERM); }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    pid_ = -1;
    Stdout();
    Stderr();
  }

 private:
  static void Drain(int fd, std::string& into) {
    char buf[65536];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
      into.append(buf, static_cast<std::size_t>(n));
  }
  void CloseOutput() {
    if (outFd_ >= 0) ::close(outFd_);
    CloseStderr();
    outFd_ = -1;
  }

  std::filesystem::path dir_;
  std::map<std::string, std::optional<std::string>> env_;
  int unreadStderrBytes_ = 0;
  pid_t pid_ = -1;
  int outFd_ = -1, errFd_ = -1;
  int status_ = 0;
  std::string out_, err_;
};

}  // namespace kv::test
