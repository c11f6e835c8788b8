#pragma once
// The player's keys: each action of the game bound to up to two key sequences, today's keys by
// default. Kept in the settings' group "keys", one entry per action, the sequences as
// QKeySequence::toString writes them (portable text). A sequence is bound to one place at most:
// a binding that would take a sequence from another place is refused, with the reason.
#include <QKeySequence>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace kv::cli {

enum class TKeyAction {
  forward,
  back,
  turnLeft,
  turnRight,
  turretLeft,
  turretRight,
  fire,
  chat,
  scoreboard,
  mode,
  palette,
  mute,
  quieter,
  louder,
  help,
};
inline constexpr int kKeyActions = 15;

struct TKeyActionInfo {
  TKeyAction action;
  const char* name;   // its entry in the settings' groups "keys" and "pad"
  const char* label;  // what the keys page calls it: UTF-8, in the "korvane" translation context
};
extern const std::array<TKeyActionInfo, kKeyActions> kKeyActionInfo;
const TKeyActionInfo& InfoOf(TKeyAction action);
// The label in the language shown now.
QString ActionLabel(TKeyAction action);

// A key sequence as the keys page, its refusals and the keys' box show it: arrows as arrows,
// Space in the language shown now, the modifiers before the key ("Ctrl + ←").
QString KeyName(const QKeySequence& key);

class TKeyBindings {
 public:
  static constexpr int kPlaces = 2;
  using TPlaces = std::array<QKeySequence, kPlaces>;

  // Today's keys: the arrows, Ctrl with the arrows for the turret, Space, Enter, Tab, F3 for the
  // mode, F2 for the tanks' colours, M, - and +, F1.
  static TKeyBindings Defaults();

  const TPlaces& Of(TKeyAction action) const { return keys_[Index(action)]; }
  // Binds key at place (0 or 1) of action. Refused (the bindings unchanged) with the reason, in
  // the language shown now, when the sequence is empty, a modifier alone or Esc, or when another
  // place holds it already.
  std::optional<QString> Bind(TKeyAction action, int place, const QKeySequence& key);
  void Clear(TKeyAction action, int place);

  // The action a key pressed with modifiers stands for: the exact sequence, else without Shift
  // (so that "+" typed with Shift is "+"), else with Ctrl alone, else the bare key (Alt+Up drives
  // as Up does).
  std::optional<TKeyAction> ActionOf(int key, Qt::KeyboardModifiers modifiers) const;

  // Reads the group "keys": an action without an entry keeps its default, an empty entry is
  // unbound; a sequence that does not read or clashes is left out and told in problems.
  void Load(QSettings& settings, QStringList& problems);
  void Save(QSettings& settings) const;

  bool operator==(const TKeyBindings&) const = default;

 private:
  static std::size_t Index(TKeyAction a) { return static_cast<std::size_t>(a); }
  // The place holding key, if any.
  std::optional<std::pair<TKeyAction, int>> Holder(const QKeySequence& key) const;

  std::array<TPlaces, kKeyActions> keys_{};
};

}  // namespace kv::cli
