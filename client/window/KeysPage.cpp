/*
 * Builds the keys page's grid and runs its capture. A click on a key or gamepad cell records in
 * capture_ which action, place and kind wait, and the window then hands the next key to TakeKey or
 * the next gamepad input to TakePadInput. Both paths end in Refused, which clears the capture,
 * shows the refusal (or nothing) under the table and emits changed only when a binding went
 * through. Retranslate rewrites every text from keys_ and pad_, with "..." in the waiting cell, so
 * each change of state calls it afterwards. The bindings are the window's own objects, edited here
 * in place.
 */
#include "client/window/KeysPage.h"

#include <QCoreApplication>
#include <QEvent>

namespace kv::cli {

namespace {

// Every text of the page is looked up in the same "korvane" context that its QT_TRANSLATE_NOOP
// markers name, so a marked text and its lookup find the same translation.
QString Tr(const char* source) {
  return QCoreApplication::translate("korvane", source);
}

}  // namespace

TKeysPage::TKeysPage(TKeyBindings& keys, TPadBindings& pad, QWidget* parent)
    : QWidget(parent), keys_(keys), pad_(pad) {
  setObjectName(QStringLiteral("Keys"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(12, 6, 12, 6);
  grid->setVerticalSpacing(1);
  Title = new QLabel(this);
  Title->setObjectName(QStringLiteral("KeysTitle"));
  grid->addWidget(Title, 0, 0);
  // Two heads, each spanning two columns: head 0 sits over the key columns 1 and 2, head 1 over
  // the gamepad columns 3 and 4.
  for (std::size_t h = 0; h < heads_.size(); ++h) {
    heads_[h] = new QLabel(this);
    heads_[h]->setAlignment(Qt::AlignCenter);
    grid->addWidget(heads_[h], 0, h == 0 ? 1 : 3, 1, 2);
  }
  int row = 1;
  // One row per action from row 1 down, in kKeyActionInfo's order. The arrays are indexed by the
  // action's enum value, not by the row, which is what KeyButton and PadButton rely on.
  for (const TKeyActionInfo& info : kKeyActionInfo) {
    const auto i = static_cast<std::size_t>(info.action);
    labels_[i] = new QLabel(this);
    labels_[i]->setObjectName(QStringLiteral("lbKey_%1").arg(QLatin1String(info.name)));
    grid->addWidget(labels_[i], row, 0);
    for (int place = 0; place < 2; ++place) {
      auto* key = new QPushButton(this);
      key->setObjectName(QStringLiteral("key_%1_%2").arg(QLatin1String(info.name)).arg(place));
      // No button takes focus, so a key pressed to be bound goes to the window and cannot click a
      // focused button.
      key->setFocusPolicy(Qt::NoFocus);
      // The action and place are captured by value, so each button starts the capture of its own
      // cell; false marks a keyboard place.
      connect(key, &QPushButton::clicked, this,
              [this, a = info.action, place] { Start(a, place, false); });
      grid->addWidget(key, row, 1 + place);
      keyButtons_[i][static_cast<std::size_t>(place)] = key;
      auto* input = new QPushButton(this);
      input->setObjectName(QStringLiteral("pad_%1_%2").arg(QLatin1String(info.name)).arg(place));
      input->setFocusPolicy(Qt::NoFocus);
      connect(input, &QPushButton::clicked, this,
              [this, a = info.action, place] { Start(a, place, true); });
      grid->addWidget(input, row, 3 + place);
      padButtons_[i][static_cast<std::size_t>(place)] = input;
    }
    ++row;
  }
  Reason = new QLabel(this);
  Reason->setObjectName(QStringLiteral("KeysReason"));
  QPalette yellow = Reason->palette();
  yellow.setColor(QPalette::WindowText, QColor(0xFF, 0xFF, 0x00));
  Reason->setPalette(yellow);
  // The reason line spans all five columns under the table.
  grid->addWidget(Reason, row, 0, 1, 5);
  ++row;
  Defaults = new QPushButton(this);
  Defaults->setObjectName(QStringLiteral("KeysDefaults"));
  Language = new QPushButton(this);
  Language->setObjectName(QStringLiteral("KeysLanguage"));
  Back = new QPushButton(this);
  Back->setObjectName(QStringLiteral("KeysBack"));
  for (QPushButton* b : {Defaults, Language, Back}) b->setFocusPolicy(Qt::NoFocus);
  grid->addWidget(Defaults, row, 0);
  grid->addWidget(Language, row, 1, 1, 2);
  grid->addWidget(Back, row, 3, 1, 2);
  // Any capture is cancelled first, so no "..." is left over; then both bindings are replaced, the
  // line says so, and changed lets the window keep them.
  connect(Defaults, &QPushButton::clicked, this, [this] {
    Cancel();
    keys_ = TKeyBindings::Defaults();
    pad_ = TPadBindings::Defaults();
    Reason->setText(Tr(QT_TRANSLATE_NOOP("korvane", "Teclas e controle padr\u00E3o de volta")));
    Retranslate();
    emit changed();
  });
  connect(Language, &QPushButton::clicked, this, [this] { emit languageClicked(); });
  // Leaving also cancels a capture, so the page opens idle next time.
  connect(Back, &QPushButton::clicked, this, [this] {
    Cancel();
    emit closed();
  });
  Retranslate();
}

// place is 0 or 1, the two buttons made for each action.
QPushButton* TKeysPage::KeyButton(TKeyAction action, int place) const {
  return keyButtons_[static_cast<std::size_t>(action)][static_cast<std::size_t>(place)];
}

QPushButton* TKeysPage::PadButton(TKeyAction action, int place) const {
  return padButtons_[static_cast<std::size_t>(action)][static_cast<std::size_t>(place)];
}

void TKeysPage::Retranslate() {
  Title->setText(Tr(QT_TRANSLATE_NOOP("korvane", "Teclas e controle")));
  heads_[0]->setText(Tr(QT_TRANSLATE_NOOP("korvane", "teclado")));
  heads_[1]->setText(Tr(QT_TRANSLATE_NOOP("korvane", "controle (gamepad)")));
  Defaults->setText(Tr(QT_TRANSLATE_NOOP("korvane", "restaurar padr\u00F5\u0065s")));
  // The language it switches to, in that language.
  Language->setText(QCoreApplication::translate("korvane", "English"));
  Back->setText(Tr(QT_TRANSLATE_NOOP("korvane", "voltar")));
  const QString waiting = Tr(QT_TRANSLATE_NOOP("korvane", "..."));
  for (const TKeyActionInfo& info : kKeyActionInfo) {
    const auto i = static_cast<std::size_t>(info.action);
    labels_[i]->setText(ActionLabel(info.action));
    for (int place = 0; place < 2; ++place) {
      const auto p = static_cast<std::size_t>(place);
      // here marks the waiting cell; only its keyboard or its gamepad button, chosen by
      // capture_->pad, shows the waiting text.
      const bool here = capture_ && capture_->action == info.action && capture_->place == place;
      keyButtons_[i][p]->setText(here && !capture_->pad ? waiting
                                                        : KeyName(keys_.Of(info.action)[p]));
      padButtons_[i][p]->setText(here && capture_->pad ? waiting
                                                       : PadInputLabel(pad_.Of(info.action)[p]));
    }
  }
  // With no capture the line is left as it is, so a refusal or the defaults notice survives a
  // language change.
  if (capture_)
    Reason->setText(
        capture_->pad
            ? Tr(QT_TRANSLATE_NOOP("korvane", "Aperte um bot\u00E3o do controle (Esc desiste)"))
            : Tr(QT_TRANSLATE_NOOP("korvane",
                                   "Aperte a tecla (Esc desiste, Delete "
                                   "apaga)")));
}

// A click on another cell while waiting just moves the capture to it; Retranslate rewrites the
// line for the new kind.
void TKeysPage::Start(TKeyAction action, int place, bool pad) {
  capture_ = TCapture{action, place, pad};
  Retranslate();
}

// Does nothing while idle; giving up never emits changed.
void TKeysPage::Cancel() {
  if (!capture_) return;
  capture_.reset();
  Reason->clear();
  Retranslate();
}

// nullopt means the change went through: the line is emptied and changed is emitted. A refusal is
// shown and the bindings are reported unchanged.
void TKeysPage::Refused(const std::optional<QString>& refusal) {
  capture_.reset();
  Reason->setText(refusal.value_or(QString()));
  Retranslate();
  if (!refusal) emit changed();
}

void TKeysPage::TakeKey(int key, Qt::KeyboardModifiers modifiers) {
  // Escape gives up and Delete or Backspace clears, for a gamepad place as well as a key place.
  if (!capture_) return;
  if (key == Qt::Key_Escape) {
    Cancel();
    return;
  }
  // A copy, because Refused resets capture_ before the binding code would read it again.
  const TCapture c = *capture_;
  if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
    if (c.pad)
      pad_.Clear(c.action, c.place);
    else
      keys_.Clear(c.action, c.place);
    Refused(std::nullopt);
    return;
  }
  // Any other key leaves a gamepad capture waiting.
  if (c.pad) return;  // a gamepad place waits for the gamepad
  // A modifier pressed alone waits for the key it goes with.
  if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
      key == Qt::Key_AltGr)
    return;
  // Shift+Tab arrives as Backtab; turning it back into Tab with Shift still in the modifiers binds
  // it as Shift+Tab.
  if (key == Qt::Key_Backtab) key = Qt::Key_Tab;
  // A key on the keypad binds as the same key on the main block.
  modifiers &= ~Qt::KeypadModifier;
  // Shift is part of the character on "+" and the like: a key that types a symbol is bound as
  // that symbol, as it reads on the key.
  if (key < Qt::Key_A && key >= Qt::Key_Exclam) modifiers &= ~Qt::ShiftModifier;
  // Bind answers with the refusal, or nullopt when the place now holds the key.
  Refused(keys_.Bind(c.action, c.place,
                     QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)))));
}

// Ignored unless a gamepad place is waiting.
void TKeysPage::TakePadInput(const QString& input) {
  if (!capture_ || !capture_->pad) return;
  const TCapture c = *capture_;
  Refused(pad_.Bind(c.action, c.place, input));
}

void TKeysPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // LanguageChange reaches the page when SetLanguage installs or removes the translator.
  if (event->type() == QEvent::LanguageChange) Retranslate();
}

}  // namespace kv::cli
