/*
 * Turns SDL2 game-controller state into the game's key actions and keeps which controller input
 * each action is bound to. Open loads the library with dlopen, resolves the SDL functions into
 * TApi and starts the game-controller subsystem; TGamepad then owns that TApi and every controller
 * it opened. Each Poll refreshes SDL's state, closes controllers that went away, opens new ones,
 * reads which named inputs are past their threshold, and through bindings turns inputs newly on or
 * off into onAction presses and releases. It counts how many inputs hold each action and repeats
 * the held movement, turret and fire actions.
 */
#include "client/window/Gamepad.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <algorithm>

namespace kv::cli {

namespace {

// The few declarations of SDL2's game-controller interface the game calls, as SDL2 keeps them
// stable across its versions (SDL.h, SDL_gamecontroller.h, SDL_joystick.h).
constexpr std::uint32_t kSdlInitGameController = 0x00002000u;
constexpr int kSdlIgnore = 0;
// Set to "1" before the subsystem starts, so SDL installs no signal handlers of its own.
constexpr const char* kSdlHintNoSignalHandlers = "SDL_NO_SIGNAL_HANDLERS";

// Ties an input name, as saved in settings and matched by the bindings, to the SDL button index
// Read polls and to the untranslated label PadInputLabel translates.
struct TButton {
  const char* name;
  int sdl;  // SDL_GameControllerButton
  const char* label;
};
// The lookups here stop at the first name that matches, so each name must be unique across
// kButtons and kAxes.
constexpr TButton kButtons[] = {
    {"a", 0, "A"},
    {"b", 1, "B"},
    {"x", 2, "X"},
    {"y", 3, "Y"},
    {"back", 4, "Back"},
    {"guide", 5, "Guide"},
    {"start", 6, "Start"},
    {"leftstick", 7, "L3"},
    {"rightstick", 8, "R3"},
    {"leftshoulder", 9, "LB"},
    {"rightshoulder", 10, "RB"},
    {"dpup", 11, QT_TRANSLATE_NOOP("korvane", "direcional \u2191")},
    {"dpdown", 12, QT_TRANSLATE_NOOP("korvane", "direcional \u2193")},
    {"dpleft", 13, QT_TRANSLATE_NOOP("korvane", "direcional \u2190")},
    {"dpright", 14, QT_TRANSLATE_NOOP("korvane", "direcional \u2192")},
};

// sign picks one half of the axis: Read multiplies the raw value by it, so -1 turns a push towards
// negative values into a positive number that can pass kThreshold.
struct TAxis {
  const char* name;  // with its direction
  int sdl;           // SDL_GameControllerAxis
  int sign;
  const char* label;
};
// Each stick axis appears twice, once per direction, so one axis can drive two different actions;
// the triggers have only their + direction here.
constexpr TAxis kAxes[] = {
    {"-leftx", 0, -1, QT_TRANSLATE_NOOP("korvane", "anal\u00F3gico esq. \u2190")},
    {"+leftx", 0, 1, QT_TRANSLATE_NOOP("korvane", "anal\u00F3gico esq. \u2192")},
    {"-lefty", 1, -1, QT_TRANSLATE_NOOP("korvane", "anal\u00F3gico esq. \u2191")},
    {"+lefty", 1, 1, QT_TRANSLATE_NOOP("korvane", "anal\u00F3gico esq. \u2193")},
    {"-rightx", 2, -1, QT_TRANSLATE_NOOP("korvane", "anal\u00F3gico dir. \u2190")},
    {"+rightx", 2, 1, QT_TRANSLATE_NOOP("korvane", "anal\u00F3gico dir. \u2192")},
    {"-righty", 3, -1, QT_TRANSLATE_NOOP("korvane", "anal\u00F3gico dir. \u2191")},
    {"+righty", 3, 1, QT_TRANSLATE_NOOP("korvane", "anal\u00F3gico dir. \u2193")},
    {"+lefttrigger", 4, 1, "LT"},
    {"+righttrigger", 5, 1, "RT"},
};

// Actions that repeat while held, as their keys do.
bool Repeats(TKeyAction a) {
  // Only movement, turret and fire repeat; every other action gets one press when first held and
  // one release when let go.
  switch (a) {
    case TKeyAction::forward:
    case TKeyAction::back:
    case TKeyAction::turnLeft:
    case TKeyAction::turnRight:
    case TKeyAction::turretLeft:
    case TKeyAction::turretRight:
    case TKeyAction::fire:
      return true;
    default:
      return false;
  }
}

const QString kGroup = QStringLiteral("pad");

}  // namespace

// Built once, on the first call, by a function-local static and kept for the program's life: the
// 15 buttons first, then the 10 axis directions, 25 inputs in table order.
const std::vector<QString>& PadInputs() {
  static const std::vector<QString> inputs = [] {
    std::vector<QString> v;
    for (const TButton& b : kButtons) v.push_back(QString::fromLatin1(b.name));
    for (const TAxis& a : kAxes) v.push_back(QString::fromLatin1(a.name));
    return v;
  }();
  return inputs;
}

// A linear search through both tables; a name found in neither is returned as given. Example:
// "+righttrigger" gives "RT".
QString PadInputLabel(const QString& input) {
  for (const TButton& b : kButtons)
    if (input == QLatin1String(b.name)) return QCoreApplication::translate("korvane", b.label);
  for (const TAxis& a : kAxes)
    if (input == QLatin1String(a.name)) return QCoreApplication::translate("korvane", a.label);
  return input;
}

// ---------------------------------------------------------------------------------------------
// TPadBindings

TPadBindings TPadBindings::Defaults() {
  // Starts with every place empty, so chat, mode, palette, mute, quieter, louder and help have no
  // pad input by default.
  TPadBindings b;
  // second defaults to an empty string, which leaves place 1 unbound.
  const auto set = [&b](TKeyAction a, const char* first, const char* second = "") {
    b.inputs_[static_cast<std::size_t>(a)] = {QString::fromLatin1(first),
                                              QString::fromLatin1(second)};
  };
  set(TKeyAction::forward, "-lefty", "dpup");
  set(TKeyAction::back, "+lefty", "dpdown");
  set(TKeyAction::turnLeft, "-leftx", "dpleft");
  set(TKeyAction::turnRight, "+leftx", "dpright");
  set(TKeyAction::turretLeft, "-rightx", "leftshoulder");
  set(TKeyAction::turretRight, "+rightx", "rightshoulder");
  set(TKeyAction::fire, "+righttrigger", "a");
  set(TKeyAction::scoreboard, "start");
  return b;
}

// An empty input never matches, so empty places are never reported as holding each other. Scans in
// kKeyActionInfo order, place 0 before place 1, and returns the first match; Bind keeps at most
// one holder per input.
std::optional<std::pair<TKeyAction, int>> TPadBindings::Holder(const QString& input) const {
  if (input.isEmpty()) return std::nullopt;
  for (const TKeyActionInfo& info : kKeyActionInfo)
    for (int place = 0; place < kPlaces; ++place)
      if (inputs_[static_cast<std::size_t>(info.action)][static_cast<std::size_t>(place)] == input)
        return std::make_pair(info.action, place);
  return std::nullopt;
}

// Checks run in order: place range, known input name, then holder. Binding an input to the place
// that already holds it succeeds with no change; any other holder refuses. Example: with the
// defaults, binding "a" to scoreboard is refused with a message naming the fire action. On success
// the place's old input is overwritten and so becomes free.
std::optional<QString> TPadBindings::Bind(TKeyAction action, int place, const QString& input) {
  if (place < 0 || place >= kPlaces) return QStringLiteral("?");
  const auto& all = PadInputs();
  if (std::find(all.begin(), all.end(), input) == all.end())
    return QCoreApplication::translate("korvane", "Bot\u00E3o desconhecido");
  if (const auto holder = Holder(input)) {
    if (holder->first == action && holder->second == place) return std::nullopt;
    return QCoreApplication::translate("korvane", "%1 j\u00E1 \u00E9 de: %2")
        .arg(PadInputLabel(input), ActionLabel(holder->first));
  }
  inputs_[static_cast<std::size_t>(action)][static_cast<std::size_t>(place)] = input;
  return std::nullopt;
}

// An out-of-range place is ignored without a report.
void TPadBindings::Clear(TKeyAction action, int place) {
  if (place < 0 || place >= kPlaces) return;
  inputs_[static_cast<std::size_t>(action)][static_cast<std::size_t>(place)].clear();
}

// Poll calls this for each newly pressed input; since Holder returns a single place, an input
// drives one action at most.
std::optional<TKeyAction> TPadBindings::ActionOf(const QString& input) const {
  if (const auto holder = Holder(input)) return holder->first;
  return std::nullopt;
}

// Starts from the defaults, then reads in two passes as TKeyBindings::Load does: the first records
// each action that has an entry and empties its places, the second binds the entries' inputs.
void TPadBindings::Load(QSettings& settings, QStringList& problems) {
  *this = Defaults();
  settings.beginGroup(kGroup);
  std::array<std::optional<QStringList>, kKeyActions> entries;
  for (const TKeyActionInfo& info : kKeyActionInfo) {
    const QString name = QString::fromLatin1(info.name);
    if (!settings.contains(name)) continue;
    QStringList texts = settings.value(name).toStringList();
    // Empty strings, such as the one Save writes for an action with no inputs, are dropped: the
    // action stays present but unbound rather than reporting a bad input.
    texts.removeAll(QString());
    entries[static_cast<std::size_t>(info.action)] = texts;
    inputs_[static_cast<std::size_t>(info.action)] = {};
  }
  settings.endGroup();
  for (const TKeyActionInfo& info : kKeyActionInfo) {
    const auto& texts = entries[static_cast<std::size_t>(info.action)];
    if (!texts) continue;
    int place = 0;
    for (const QString& text : *texts) {
      const QString where = QStringLiteral("pad/%1: \"%2\"").arg(info.name, text);
      // The third input is reported, and any after it are ignored without a report.
      if (place == kPlaces) {
        problems << where + QStringLiteral(": more than two inputs");
        break;
      }
      // Example: the entry fire = "dpup" while forward has no entry: forward's default place 1
      // holds "dpup", so it is cleared and fire takes it. Had forward's entry been read too, Bind
      // would refuse the input and report it.
      if (const auto holder = Holder(text);
          holder && !entries[static_cast<std::size_t>(holder->first)])
        Clear(holder->first, holder->second);
      // A refused input does not use up a place, so the next input can still fill it.
      if (const auto refusal = Bind(info.action, place, text)) {
        problems << where + QStringLiteral(": ") + *refusal;
        continue;
      }
      ++place;
    }
  }
}

// Writes every action, and an empty string for one with no inputs, so Load reads that action as
// unbound instead of restoring its defaults.
void TPadBindings::Save(QSettings& settings) const {
  settings.beginGroup(kGroup);
  for (const TKeyActionInfo& info : kKeyActionInfo) {
    QStringList texts;
    for (const QString& input : inputs_[static_cast<std::size_t>(info.action)])
      if (!input.isEmpty()) texts << input;
    settings.setValue(QString::fromLatin1(info.name),
                      texts.isEmpty() ? QVariant(QString()) : QVariant(texts));
  }
  settings.endGroup();
}

// ---------------------------------------------------------------------------------------------
// TGamepad

struct TGamepad::TApi {
  // Handle from dlopen, which the function pointers below are resolved from.
  void* library = nullptr;
  int (*setHint)(const char*, const char*) = nullptr;
  int (*initSubSystem)(std::uint32_t) = nullptr;
  void (*quitSubSystem)(std::uint32_t) = nullptr;
  const char* (*getError)() = nullptr;
  int (*numJoysticks)() = nullptr;
  int (*isGameController)(int) = nullptr;
  std::int32_t (*deviceInstanceId)(int) = nullptr;
  void* (*open)(int) = nullptr;
  void (*close)(void*) = nullptr;
  int (*attached)(void*) = nullptr;
  std::int16_t (*axis)(void*, int) = nullptr;
  std::uint8_t (*button)(void*, int) = nullptr;
  void (*update)() = nullptr;
  int (*controllerEventState)(int) = nullptr;
  int (*joystickEventState)(int) = nullptr;
  // Set only after initSubSystem succeeded, so the destructor quits only a subsystem that was
  // started.
  bool started = false;

  ~TApi() {
    if (started) quitSubSystem(kSdlInitGameController);
    // The library stays loaded: SDL may have registered exit handlers of its own.
  }

  template <typename F>
  bool Bind(F& f, const char* name) {
    // dlsym returns void*; the cast gives the field's own function type, which must match SDL's
    // declaration for calls through it to be valid.
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
  }
};

// Steps run in order: load the library, resolve all 15 functions, set the hint, start the
// subsystem, turn off event queues. The hint is set before the subsystem starts; any failure
// returns null with the reason in error.
std::unique_ptr<TGamepad> TGamepad::Open(std::string& error, const char* library) {
  auto api = std::make_unique<TApi>();
  // RTLD_NOW makes the library's unresolvable dependencies fail here rather than at a first call;
  // RTLD_LOCAL keeps its symbols out of the global namespace.
  api->library = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!api->library) {
    const char* why = dlerror();
    // dlerror may give null, in which case only the library name is reported.
    error = std::string("cannot load ") + library + (why ? std::string(": ") + why : "");
    return nullptr;
  }
  // Evaluation stops at the first missing function, and the message does not say which one it was.
  if (!api->Bind(api->setHint, "SDL_SetHint") ||
      !api->Bind(api->initSubSystem, "SDL_InitSubSystem") ||
      !api->Bind(api->quitSubSystem, "SDL_QuitSubSystem") ||
      !api->Bind(api->getError, "SDL_GetError") ||
      !api->Bind(api->numJoysticks, "SDL_NumJoysticks") ||
      !api->Bind(api->isGameController, "SDL_IsGameController") ||
      !api->Bind(api->deviceInstanceId, "SDL_JoystickGetDeviceInstanceID") ||
      !api->Bind(api->open, "SDL_GameControllerOpen") ||
      !api->Bind(api->close, "SDL_GameControllerClose") ||
      !api->Bind(api->attached, "SDL_GameControllerGetAttached") ||
      !api->Bind(api->axis, "SDL_GameControllerGetAxis") ||
      !api->Bind(api->button, "SDL_GameControllerGetButton") ||
      !api->Bind(api->update, "SDL_GameControllerUpdate") ||
      !api->Bind(api->controllerEventState, "SDL_GameControllerEventState") ||
      !api->Bind(api->joystickEventState, "SDL_JoystickEventState")) {
    error = std::string(library) + " lacks SDL2's game-controller functions";
    return nullptr;
  }
  api->setHint(kSdlHintNoSignalHandlers, "1");
  // A nonzero result is a failure, and getError gives SDL's reason; started stays false, so the
  // destructor does not quit the subsystem.
  if (api->initSubSystem(kSdlInitGameController) != 0) {
    error = std::string("no game controllers: ") + api->getError();
    return nullptr;
  }
  api->started = true;
  // The state is read on each poll: no events pile up in SDL's queue meanwhile.
  api->controllerEventState(kSdlIgnore);
  api->joystickEventState(kSdlIgnore);
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<TGamepad>(new TGamepad(std::move(api)));
}

TGamepad::TGamepad(std::unique_ptr<TApi> api) : api_(std::move(api)) {}

// Runs before api_ and pads_ are destroyed, so each controller is closed while the subsystem is
// still started.
TGamepad::~TGamepad() {
  for (auto& [id, pad] : pads_) api_->close(pad.controller);
}

// An input is on when its button reads nonzero, or when its axis value times sign exceeds
// kThreshold. Example: left stick pushed up reads -20000 on the left y axis; -1 × -20000 = 20000 >
// 16000, so "-lefty" is on, while "+lefty" gets -20000 and stays off. A value of exactly 16000 is
// off.
std::set<QString> TGamepad::Read(void* controller) const {
  std::set<QString> on;
  for (const TButton& b : kButtons)
    if (api_->button(controller, b.sdl) != 0) on.insert(QString::fromLatin1(b.name));
  for (const TAxis& a : kAxes)
    if (a.sign * static_cast<int>(api_->axis(controller, a.sdl)) > kThreshold)
      on.insert(QString::fromLatin1(a.name));
  return on;
}

// Counts the inputs holding the action across every controller; only the first calls onAction and
// sets the first repeat kRepeatDelayMs later. Example: d-pad up and left stick up both held for
// forward notify once, and the count becomes 2.
void TGamepad::Press(TKeyAction action, std::int64_t nowMs) {
  THeld& h = held_[action];
  if (h.inputs++ > 0) return;
  h.nextMs = nowMs + kRepeatDelayMs;
  if (onAction) onAction(action, true);
}

// Only the last input letting go erases the entry and notifies the release; an action not held is
// ignored.
void TGamepad::Release(TKeyAction action) {
  const auto it = held_.find(action);
  if (it == held_.end() || --it->second.inputs > 0) return;
  held_.erase(it);
  if (onAction) onAction(action, false);
}

void TGamepad::Poll(std::int64_t nowMs) {
  // Reads the devices, and finds those plugged in or pulled out since the last call.
  api_->update();
  // Pulled out: what it held is let go.
  for (auto it = pads_.begin(); it != pads_.end();) {
    if (api_->attached(it->second.controller) != 0) {
      ++it;
      continue;
    }
    // Each acting input gets one Release, matching the Press it made.
    for (const auto& [input, action] : it->second.acting) Release(action);
    api_->close(it->second.controller);
    it = pads_.erase(it);
  }
  const int devices = api_->numJoysticks();
  for (int i = 0; i < devices; ++i) {
    // Joysticks SDL has no game-controller mapping for are skipped.
    if (api_->isGameController(i) == 0) continue;
    const std::int32_t id = api_->deviceInstanceId(i);
    // A negative id is SDL's failure value; a device whose id is already in pads_ is open already.
    if (id < 0 || pads_.count(id) != 0) continue;
    // A failed open adds no entry, so the device is tried again on the next poll.
    if (void* controller = api_->open(i)) pads_[id].controller = controller;
  }
  for (auto& [id, pad] : pads_) {
    const std::set<QString> now = Read(pad.controller);
    // Inputs that turned off release their action. Only those in acting ever pressed one, so
    // captured or unbound inputs release nothing.
    for (auto it = pad.acting.begin(); it != pad.acting.end();) {
      if (now.count(it->first) != 0) {
        ++it;
        continue;
      }
      Release(it->second);
      it = pad.acting.erase(it);
    }
    for (const QString& input : now) {
      // Only inputs that were off at the last poll count; an input still held does not press
      // again, its repeats coming from held_.
      if (pad.held.count(input) != 0) continue;
      // An input the keys page takes is not its action's press.
      if (onCapture) {
        onCapture(input);
        continue;
      }
      if (const auto action = bindings.ActionOf(input)) {
        pad.acting[input] = *action;
        Press(*action, nowMs);
      }
    }
    // held takes every input now on, captured and unbound ones included, so an input still held
    // when capture ends does not press its action until let go and pressed again.
    pad.held = now;
  }
  // Example: forward pressed at 1000 repeats on the first poll at or after 1300, then on the first
  // poll at or after that time plus 60.
  for (auto& [action, h] : held_) {
    if (!Repeats(action) || nowMs < h.nextMs) continue;
    h.nextMs = nowMs + kRepeatMs;
    // A repeat is another onAction(true) with no release in between.
    if (onAction) onAction(action, true);
  }
}

}  // namespace kv::cli
