/*
 * Defines the action table shared by the key and pad bindings, and the keyboard bindings
 * themselves. kKeyActionInfo gives each action its settings name and untranslated label and is
 * indexed by the action's value. TKeyBindings keeps two key sequences per action, refuses one
 * sequence bound in two places, maps a pressed key with modifiers back to an action by trying
 * looser modifier sets, and reads and writes the settings group. KeyName turns a sequence into the
 * text shown to the player.
 */
#include "client/window/KeyBindings.h"

#include <QCoreApplication>

namespace kv::cli {

namespace {

const QString kGroup = QStringLiteral("keys");

// True for a press that is only a modifier, or an unknown or zero key code; such keys are never
// bound and never map to an action.
bool ModifierAlone(int key) {
  return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt ||
         key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_unknown || key == 0;
}

// Looks source up in the same translation context as every other string here.
QString Tr(const char* source) {
  return QCoreApplication::translate("korvane", source);
}

// Arrows become arrow symbols, Space and keypad Enter are translated, Return shows as plain Enter,
// and any other key uses Qt's native text for the platform.
QString BareKeyName(Qt::Key key) {
  switch (key) {
    case Qt::Key_Up:
      return QStringLiteral("\u2191");
    case Qt::Key_Down:
      return QStringLiteral("\u2193");
    case Qt::Key_Left:
      return QStringLiteral("\u2190");
    case Qt::Key_Right:
      return QStringLiteral("\u2192");
    case Qt::Key_Space:
      return Tr(QT_TRANSLATE_NOOP("korvane", "Espa\u00E7o"));
    case Qt::Key_Return:
      return QStringLiteral("Enter");
    case Qt::Key_Enter:
      return Tr(QT_TRANSLATE_NOOP("korvane", "Enter (teclado num\u00E9rico)"));
    default:
      return QKeySequence(key).toString(QKeySequence::NativeText);
  }
}

}  // namespace

// Only the first key of the sequence is named, and the modifiers always come in the order Ctrl,
// Alt, Shift, Meta. An empty sequence gives an empty string; Shift+F1 gives "Shift + F1".
QString KeyName(const QKeySequence& key) {
  if (key.isEmpty()) return {};
  const QKeyCombination c = key[0];
  QString out;
  const Qt::KeyboardModifiers m = c.keyboardModifiers();
  if (m & Qt::ControlModifier) out += QStringLiteral("Ctrl + ");
  if (m & Qt::AltModifier) out += QStringLiteral("Alt + ");
  if (m & Qt::ShiftModifier) out += QStringLiteral("Shift + ");
  if (m & Qt::MetaModifier) out += QStringLiteral("Meta + ");
  return out + BareKeyName(c.key());
}

// Entries must stay in the enum's order, since InfoOf indexes by the action's value. The names are
// the settings keys, so an entry saved under another name is not read.
const std::array<TKeyActionInfo, kKeyActions> kKeyActionInfo = {{
    {TKeyAction::forward, "forward", QT_TRANSLATE_NOOP("korvane", "acelerar (um passo)")},
    {TKeyAction::back, "back", QT_TRANSLATE_NOOP("korvane", "recuar (um passo)")},
    {TKeyAction::turnLeft, "turnLeft", QT_TRANSLATE_NOOP("korvane", "virar \u00E0 esquerda")},
    {TKeyAction::turnRight, "turnRight", QT_TRANSLATE_NOOP("korvane", "virar \u00E0 direita")},
    {TKeyAction::turretLeft, "turretLeft", QT_TRANSLATE_NOOP("korvane", "torre \u00E0 esquerda")},
    {TKeyAction::turretRight, "turretRight", QT_TRANSLATE_NOOP("korvane", "torre \u00E0 direita")},
    {TKeyAction::fire, "fire", QT_TRANSLATE_NOOP("korvane", "atirar")},
    {TKeyAction::chat, "chat", QT_TRANSLATE_NOOP("korvane", "conversar")},
    {TKeyAction::scoreboard, "scoreboard", QT_TRANSLATE_NOOP("korvane", "placar (segurar)")},
    {TKeyAction::mode, "mode", QT_TRANSLATE_NOOP("korvane", "modo de desenho")},
    {TKeyAction::palette, "palette", QT_TRANSLATE_NOOP("korvane", "cores dos tanques")},
    {TKeyAction::mute, "mute", QT_TRANSLATE_NOOP("korvane", "som: mudo")},
    {TKeyAction::quieter, "quieter", QT_TRANSLATE_NOOP("korvane", "volume: menos")},
    {TKeyAction::louder, "louder", QT_TRANSLATE_NOOP("korvane", "volume: mais")},
    {TKeyAction::help, "help", QT_TRANSLATE_NOOP("korvane", "mostrar / esconder as teclas")},
}};

// The action is not range-checked.
const TKeyActionInfo& InfoOf(TKeyAction action) {
  return kKeyActionInfo[static_cast<std::size_t>(action)];
}

QString ActionLabel(TKeyAction action) {
  return QCoreApplication::translate("korvane", InfoOf(action).label);
}

// Every action gets a key; Return and keypad Enter both open chat, and + and = both raise the
// volume.
TKeyBindings TKeyBindings::Defaults() {
  TKeyBindings b;
  const auto set = [&b](TKeyAction a, QKeySequence first, QKeySequence second = {}) {
    b.keys_[Index(a)] = {std::move(first), std::move(second)};
  };
  set(TKeyAction::forward, QKeySequence(Qt::Key_Up));
  set(TKeyAction::back, QKeySequence(Qt::Key_Down));
  set(TKeyAction::turnLeft, QKeySequence(Qt::Key_Left));
  set(TKeyAction::turnRight, QKeySequence(Qt::Key_Right));
  set(TKeyAction::turretLeft, QKeySequence(Qt::CTRL | Qt::Key_Left));
  set(TKeyAction::turretRight, QKeySequence(Qt::CTRL | Qt::Key_Right));
  set(TKeyAction::fire, QKeySequence(Qt::Key_Space));
  set(TKeyAction::chat, QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter));
  set(TKeyAction::scoreboard, QKeySequence(Qt::Key_Tab));
  set(TKeyAction::mode, QKeySequence(Qt::Key_F3));
  set(TKeyAction::palette, QKeySequence(Qt::Key_F2));
  set(TKeyAction::mute, QKeySequence(Qt::Key_M));
  set(TKeyAction::quieter, QKeySequence(Qt::Key_Minus));
  set(TKeyAction::louder, QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal));
  set(TKeyAction::help, QKeySequence(Qt::Key_F1));
  return b;
}

// An empty key never matches. Returns the first holder in table order, place 0 before place 1.
std::optional<std::pair<TKeyAction, int>> TKeyBindings::Holder(const QKeySequence& key) const {
  for (const TKeyActionInfo& info : kKeyActionInfo)
    for (int place = 0; place < kPlaces; ++place)
      if (!key.isEmpty() && keys_[Index(info.action)][static_cast<std::size_t>(place)] == key)
        return std::make_pair(info.action, place);
  return std::nullopt;
}

// Example: with the defaults, binding Space to chat is refused with a message naming the fire
// action, since fire's place 0 holds it; binding it again to fire's place 0 succeeds with no
// change.
std::optional<QString> TKeyBindings::Bind(TKeyAction action, int place, const QKeySequence& key) {
  if (place < 0 || place >= kPlaces) return QStringLiteral("?");
  // One key, with or without modifiers: a sequence of several presses is not a game key.
  if (key.count() != 1 || ModifierAlone(key[0].key()))
    return QCoreApplication::translate("korvane", "Tecla inv\u00E1lida");
  if (key[0].key() == Qt::Key_Escape)
    return QCoreApplication::translate("korvane", "Esc cancela: n\u00E3o pode ser usada");
  if (const auto holder = Holder(key)) {
    if (holder->first == action && holder->second == place) return std::nullopt;
    return QCoreApplication::translate("korvane", "%1 j\u00E1 \u00E9 de: %2")
        .arg(KeyName(key), ActionLabel(holder->first));
  }
  keys_[Index(action)][static_cast<std::size_t>(place)] = key;
  return std::nullopt;
}

// An empty sequence leaves the place unbound, which Holder and ActionOf never match.
void TKeyBindings::Clear(TKeyAction action, int place) {
  if (place < 0 || place >= kPlaces) return;
  keys_[Index(action)][static_cast<std::size_t>(place)] = QKeySequence();
}

// Example: Ctrl+Shift+Left is not bound as such, so the second try, Ctrl+Left, finds turretLeft.
std::optional<TKeyAction> TKeyBindings::ActionOf(int key, Qt::KeyboardModifiers modifiers) const {
  if (ModifierAlone(key)) return std::nullopt;
  // Shift+Tab reads as Backtab: it is the Tab key all the same.
  if (key == Qt::Key_Backtab) key = Qt::Key_Tab;
  // The keypad flag is dropped, so a keypad key matches the same key bound without it, such as
  // keypad minus matching Minus.
  modifiers &= ~Qt::KeypadModifier;
  // Four tries, the strictest first; the first match wins, so an exact binding beats a looser one.
  const Qt::KeyboardModifiers tries[] = {modifiers, modifiers & ~Qt::ShiftModifier,
                                         modifiers & Qt::ControlModifier, Qt::NoModifier};
  for (const Qt::KeyboardModifiers m : tries) {
    const QKeySequence seq(QKeyCombination(m, static_cast<Qt::Key>(key)));
    for (const TKeyActionInfo& info : kKeyActionInfo)
      for (const QKeySequence& bound : keys_[Index(info.action)])
        if (bound == seq) return info.action;
  }
  return std::nullopt;
}

// Starts from the defaults, so an action without an entry keeps its default keys; an action whose
// entry is read has its places emptied before any binding.
void TKeyBindings::Load(QSettings& settings, QStringList& problems) {
  *this = Defaults();
  settings.beginGroup(kGroup);
  // Every entry first, then the bindings: a key moved from one action to another reads whole
  // whatever the order of the entries.
  std::array<std::optional<QStringList>, kKeyActions> entries;
  for (const TKeyActionInfo& info : kKeyActionInfo) {
    const QString name = QString::fromLatin1(info.name);
    if (!settings.contains(name)) continue;
    QStringList texts = settings.value(name).toStringList();
    // Drops the empty string Save writes for an action with no keys, leaving the action present
    // but unbound.
    texts.removeAll(QString());
    entries[Index(info.action)] = texts;
    keys_[Index(info.action)] = {};
  }
  settings.endGroup();
  for (const TKeyActionInfo& info : kKeyActionInfo) {
    const auto& texts = entries[Index(info.action)];
    if (!texts) continue;
    int place = 0;
    for (const QString& text : *texts) {
      const QString where = QStringLiteral("keys/%1: \"%2\"").arg(info.name, text);
      // The third sequence is reported, and any after it are ignored without a report.
      if (place == kPlaces) {
        problems << where + QStringLiteral(": more than two keys");
        break;
      }
      // Portable text reads back as Save wrote it; unreadable text gives an empty sequence or an
      // unknown key.
      const QKeySequence key = QKeySequence::fromString(text, QKeySequence::PortableText);
      if (key.isEmpty() || key[0].key() == Qt::Key_unknown) {
        problems << where + QStringLiteral(": not a key");
        continue;
      }
      // Defaults still in place may hold it: an action whose entry is read takes it from them.
      if (const auto holder = Holder(key); holder && !entries[Index(holder->first)])
        Clear(holder->first, holder->second);
      // A refused sequence does not use up a place, so the next one can still fill it.
      if (const auto refusal = Bind(info.action, place, key)) {
        problems << where + QStringLiteral(": ") + *refusal;
        continue;
      }
      ++place;
    }
  }
}

// Writes every action in table order as portable text, the form Load reads back.
void TKeyBindings::Save(QSettings& settings) const {
  settings.beginGroup(kGroup);
  for (const TKeyActionInfo& info : kKeyActionInfo) {
    QStringList texts;
    for (const QKeySequence& key : keys_[Index(info.action)])
      if (!key.isEmpty()) texts << key.toString(QKeySequence::PortableText);
    // An action left without keys keeps an empty entry: unbound, not back to its default.
    settings.setValue(QString::fromLatin1(info.name),
                      texts.isEmpty() ? QVariant(QString()) : QVariant(texts));
  }
  settings.endGroup();
}

}  // namespace kv::cli
