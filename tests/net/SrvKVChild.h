#pragma once
// The real srvKV as a child of the test: started from a folder of its own (a copy of the built
// program beside its files), its standard error gathered, its end awaited without blocking.
// Start it from a thread that has entered a TPrivateNetwork: the child inherits the namespace.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kv {

class TSrvKVChild {
 public:
  // A folder under the temporary directory with a link to (or copy of) the built srvKV and a
  // map table; removed when the object goes.
  explicit TSrvKVChild(const std::string& name) {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // KV_SRVKV names another build to try these tests on (an older one, say).
    const char* other = std::getenv("KV_SRVKV");
    const fs::path program = other ? fs::path(other) : fs::path(KV_BIN_DIR) / "srvKV";
    std::error_code ec;
    fs::create_hard_link(program, dir_ / "srvKV", ec);
    if (ec) fs::copy_file(program, dir_ / "srvKV", ec);
    std::ofstream(dir_ / "mapa.tbl", std::ios::binary) << std::string(65536, '\x01');
  }
  ~TSrvKVChild() {
    Kill();
    if (err_ >= 0) ::close(err_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TSrvKVChild(const TSrvKVChild&) = delete;
  TSrvKVChild& operator=(const TSrvKVChild&) = delete;

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Dir() const { return dir_.string(); }

  // Starts the program; false when it could not be.
  bool Start(const std::vector<std::string>& args = {}) {
    if (err_ >= 0) ::close(err_);
    text_.clear();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    const std::string program = Path("srvKV");
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText{"QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) envText.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    err_ = fds[0];
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
    return pid_ > 0;
  }
  pid_t Pid() const { return pid_; }

  // Standard error so far.
  const std::string& Stderr() {
    char buf[65536];
    ssize_t n;
    while (err_ >= 0 && (n = ::read(err_, buf, sizeof buf)) > 0)
      text_.append(buf, static_cast<std::size_t>(n));
    return text_;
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
  // Waits up to ms for the end; false when it did not come.
  bool WaitExit(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!Exited()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      Stderr();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stderr();
    return true;
  }
  int Status() const { return status_; }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    pid_ = -1;
    Stderr();
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int err_ = -1;
  int status_ = 0;
  std::string text_;
};

}  // namespace kv
