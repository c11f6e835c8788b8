#pragma once
// Gamepads, through SDL2's game-controller interface, loaded at run time as the sound loads
// SDL2's audio (libSDL2-2.0.so.0: building the game needs no SDL, a machine without it plays
// with the keyboard alone). The window polls on a timer of its own, off the tick's path: each
// poll opens the controllers plugged in since the last one and lets go of those pulled out (what
// they held is released), and turns the inputs that cross their threshold into the game's
// actions, pressed and released, repeated while held as a key repeats.
//
// An input is named as SDL's mappings name it: a button ("a", "start", "leftshoulder", "dpup",
// ...) or a direction of an axis ("-leftx", "+lefty", "+righttrigger", ...).
#include <QSettings>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/window/KeyBindings.h"

namespace kv::cli {

// Every input a controller has, by its name.
const std::vector<QString>& PadInputs();
// The input's name as the keys page shows it ("A", "Start", "Left stick up", ...).
QString PadInputLabel(const QString& input);

// Each action bound to up to two inputs, kept in the settings' group "pad" as keys are in "keys".
class TPadBindings {
 public:
  static constexpr int kPlaces = 2;
  using TPlaces = std::array<QString, kPlaces>;

  // Left stick and d-pad drive and turn, right stick and shoulders turn the turret, the right
  // trigger and the south button (A) fire, Start shows the scoreboard.
  static TPadBindings Defaults();
  const TPlaces& Of(TKeyAction action) const { return inputs_[static_cast<std::size_t>(action)]; }
  // As TKeyBindings::Bind: refused with the reason when the input is unknown or held elsewhere.
  std::optional<QString> Bind(TKeyAction action, int place, const QString& input);
  void Clear(TKeyAction action, int place);
  // The actions an input stands for (one at most).
  std::optional<TKeyAction> ActionOf(const QString& input) const;
  void Load(QSettings& settings, QStringList& problems);
  void Save(QSettings& settings) const;
  bool operator==(const TPadBindings&) const = default;

 private:
  std::optional<std::pair<TKeyAction, int>> Holder(const QString& input) const;
  std::array<TPlaces, kKeyActions> inputs_{};
};

class TGamepad {
 public:
  static constexpr const char* kLibrary = "libSDL2-2.0.so.0";
  // How far an axis goes (of 32767) before it counts as pressed.
  static constexpr int kThreshold = 16000;
  // A held input repeats its action as a held key does.
  static constexpr std::int64_t kRepeatDelayMs = 300, kRepeatMs = 60;

  // SDL's game controllers, or null with the reason in error.
  static std::unique_ptr<TGamepad> Open(std::string& error, const char* library = kLibrary);
  ~TGamepad();
  TGamepad(const TGamepad&) = delete;
  TGamepad& operator=(const TGamepad&) = delete;

  // Reads every controller at nowMs (see the header's comment).
  void Poll(std::int64_t nowMs);
  // Controllers in use now.
  int Controllers() const { return static_cast<int>(pads_.size()); }

  TPadBindings bindings = TPadBindings::Defaults();
  // An action pressed (down) or let go; a repeat is a press again.
  std::function<void(TKeyAction action, bool down)> onAction;
  // While set, an input newly pressed goes here instead of to its action (the keys page binds it).
  std::function<void(const QString& input)> onCapture;

 private:
  struct TApi;
  struct TPad {
    void* controller = nullptr;
    std::set<QString> held;                // the inputs on at the last poll
    std::map<QString, TKeyAction> acting;  // those of them that pressed an action
  };
  explicit TGamepad(std::unique_ptr<TApi> api);
  std::set<QString> Read(void* controller) const;
  void Press(TKeyAction action, std::int64_t nowMs);
  void Release(TKeyAction action);

  std::unique_ptr<TApi> api_;
  std::map<std::int32_t, TPad> pads_;  // by SDL's instance id
  struct THeld {
    int inputs = 0;  // inputs holding it, on every controller
    std::int64_t nextMs = 0;
  };
  std::map<TKeyAction, THeld> held_;
};

}  // namespace kv::cli
