#include "server/app/Screen.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLibraryInfo>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kv::srv {

namespace {

// The first platform of a list ("xcb;offscreen"), without its arguments ("vnc:size=800x600").
std::string FirstPlatform(const std::string& list) {
  return list.substr(0, list.find_first_of(";:"));
}

// Whether the X display takes a connection, tried as Qt's xcb platform tries it. Without libxcb
// there is no X display for Qt either.
bool XAnswers(const std::string& display) {
  void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return false;
  using TConnect = void* (*)(const char*, int*);
  using THasError = int (*)(void*);
  using TDisconnect = void (*)(void*);
  const auto connect = reinterpret_cast<TConnect>(::dlsym(xcb, "xcb_connect"));
  const auto hasError = reinterpret_cast<THasError>(::dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<TDisconnect>(::dlsym(xcb, "xcb_disconnect"));
  bool answers = false;
  if (connect && hasError && disconnect) {
    void* c = connect(display.c_str(), nullptr);
    answers = c && hasError(c) == 0;
    if (c) disconnect(c);  // an xcb connection in error is freed the same way
  }
  ::dlclose(xcb);
  return answers;
}

// Whether Qt has a Wayland platform here at all.
bool WaylandPlatformInstalled() {
  std::error_code ec;
  const std::filesystem::path platforms =
      QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms";
  for (const auto& entry : std::filesystem::directory_iterator(platforms, ec))
    if (entry.path().filename().string().starts_with("libqwayland")) return true;
  return false;
}

// Whether the Wayland display's socket takes a connection (a name is relative to
// XDG_RUNTIME_DIR, as the Wayland client library reads it), and Qt can speak to it.
bool WaylandAnswers(const std::string& wayland) {
  if (!WaylandPlatformInstalled()) return false;
  std::string path = wayland;
  if (!path.starts_with('/')) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime) return false;
    path = std::string(runtime) + "/" + wayland;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return answers;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

TScreenChoice ChooseScreen(const TScreenProbe& probe) {
  if (probe.headless) return {};
  const auto x = [&] { return !probe.display.empty() && probe.xAnswers(probe.display); };
  const auto wayland = [&] {
    return !probe.wayland.empty() && probe.waylandAnswers(probe.wayland);
  };
  if (!probe.qpaPlatform.empty()) {
    // The platform asked for; the two that need a display are tried first.
    const std::string platform = FirstPlatform(probe.qpaPlatform);
    if (platform == "xcb" && !x())
      return {false,
              {},
              "QT_QPA_PLATFORM is xcb and the X display \"" + probe.display +
                  "\" does not answer: no window"};
    if (platform.starts_with("wayland") && !wayland())
      return {false,
              {},
              "QT_QPA_PLATFORM is " + platform + " and the Wayland display \"" + probe.wayland +
                  "\" does not answer: no window"};
    return {true, {}, {}};
  }
  if (x()) return {true, "xcb", {}};
  if (wayland()) return {true, "wayland", {}};
  if (probe.display.empty() && probe.wayland.empty()) return {};  // no display at all: say nothing
  const std::string xName = "the X display \"" + probe.display + "\"";
  const std::string waylandName = "the Wayland display \"" + probe.wayland + "\"";
  if (probe.wayland.empty()) return {false, {}, xName + " does not answer: no window"};
  if (probe.display.empty()) return {false, {}, waylandName + " does not answer: no window"};
  return {false, {}, "neither " + xName + " nor " + waylandName + " answers: no window"};
}

TScreenProbe ThisProcessScreen(bool headless) {
  TScreenProbe probe;
  probe.headless = headless;
  probe.qpaPlatform = Env("QT_QPA_PLATFORM");
  probe.display = Env("DISPLAY");
  probe.wayland = Env("WAYLAND_DISPLAY");
  probe.xAnswers = XAnswers;
  probe.waylandAnswers = WaylandAnswers;
  return probe;
}

}  // namespace kv::srv
