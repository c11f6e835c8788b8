#pragma once
// The keys page, in the view's place while not in a game: each action with its two keys and its
// two gamepad inputs, a button for each. A click on one waits for the key (or the gamepad's
// input) to bind there: Esc gives up, Delete or Backspace leaves the place empty; a key another
// place holds is refused and the line under the table says why. "restaurar padrões" brings back
// today's keys and the gamepad's defaults; the language button switches the window's language.
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <optional>

#include "client/window/Gamepad.h"
#include "client/window/KeyBindings.h"

namespace kv::cli {

class TKeysPage : public QWidget {
  Q_OBJECT
 public:
  TKeysPage(TKeyBindings& keys, TPadBindings& pad, QWidget* parent = nullptr);

  // Every text again, in the language shown now, and the bindings as they are.
  void Retranslate();
  // Waiting for a key or an input after a click on a place.
  bool Capturing() const { return capture_.has_value(); }
  bool CapturingPad() const { return capture_ && capture_->pad; }
  // The key pressed while capturing (see the header's comment).
  void TakeKey(int key, Qt::KeyboardModifiers modifiers);
  // The gamepad's input pressed while capturing a gamepad place.
  void TakePadInput(const QString& input);
  void Cancel();

  QPushButton* KeyButton(TKeyAction action, int place) const;
  QPushButton* PadButton(TKeyAction action, int place) const;

  QLabel* Title = nullptr;
  QLabel* Reason = nullptr;  // why the last binding was refused, or what a click waits for
  QPushButton* Defaults = nullptr;
  QPushButton* Language = nullptr;
  QPushButton* Back = nullptr;

 signals:
  // The bindings changed: the window keeps them.
  void changed();
  void closed();
  void languageClicked();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  struct TCapture {
    TKeyAction action;
    int place;
    bool pad;
  };
  void Start(TKeyAction action, int place, bool pad);
  void Refused(const std::optional<QString>& refusal);

  TKeyBindings& keys_;
  TPadBindings& pad_;
  std::array<QLabel*, kKeyActions> labels_{};
  std::array<std::array<QPushButton*, 2>, kKeyActions> keyButtons_{};
  std::array<std::array<QPushButton*, 2>, kKeyActions> padButtons_{};
  std::array<QLabel*, 2> heads_{};  // the keys' columns and the gamepad's
  std::optional<TCapture> capture_;
};

}  // namespace kv::cli
