// The player's keys: bindings read from the settings drive the commands sent, the keys page binds
// a key pressed after a click (and keeps it), refuses one that another action holds with the
// reason, and brings today's keys back.
#include <QApplication>
#include <QSettings>
#include <string>
#include <vector>

#include "tests/client_window/FormKit.h"

namespace kv::cli {
namespace {

using Commands = std::vector<std::string>;

// Bind returns an optional refusal: empty means the key was taken, a value holds the reason. The
// cases share one set of bindings and run in order, so later cases depend on earlier ones. The
// first case puts W in forward's place 1, and that is why the third case, W for forward's place 0,
// is refused.
TEST(KeyBindings, TheRulesOfABinding) {
  TKeyBindings b = TKeyBindings::Defaults();
  struct TCase {
    const char* what;
    TKeyAction action;
    int place;
    QKeySequence key;
    bool taken;
  };
  // Up is refused for fire because forward holds Up by default. Ctrl+Up is a different sequence,
  // so it is accepted even though the bare Up is held. Esc, a lone modifier, a two-press sequence
  // and an empty sequence are refused whatever the place.
  const TCase cases[] = {
      {"a free letter", TKeyAction::forward, 1, QKeySequence(Qt::Key_W), true},
      {"the same place again", TKeyAction::forward, 1, QKeySequence(Qt::Key_W), true},
      {"held by the other place of the same action", TKeyAction::forward, 0,
       QKeySequence(Qt::Key_W), false},
      {"held by another action", TKeyAction::fire, 1, QKeySequence(Qt::Key_Up), false},
      {"Ctrl with a key another action holds bare", TKeyAction::fire, 1,
       QKeySequence(Qt::CTRL | Qt::Key_Up), true},
      {"Esc", TKeyAction::chat, 1, QKeySequence(Qt::Key_Escape), false},
      {"a modifier alone", TKeyAction::fire, 1, QKeySequence(Qt::Key_Control), false},
      {"two presses", TKeyAction::fire, 1, QKeySequence(Qt::Key_A, Qt::Key_B), false},
      {"nothing", TKeyAction::fire, 1, QKeySequence(), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy taken before each attempt, so a refusal can be checked to leave every binding exactly
    // as it was.
    const TKeyBindings before = b;
    const auto refusal = b.Bind(c.action, c.place, c.key);
    EXPECT_EQ(!refusal.has_value(), c.taken);
    if (refusal) {
      // A refusal always carries text to show the player, never an empty reason.
      EXPECT_FALSE(refusal->isEmpty());
      EXPECT_EQ(b, before);
    } else {
      // Of returns an action's places, indexed by the place number that Bind was given.
      EXPECT_EQ(b.Of(c.action)[static_cast<std::size_t>(c.place)], c.key);
    }
  }
  // Pressed with modifiers: the exact sequence first, then without Shift, then Ctrl alone, then
  // the bare key.
  struct TPress {
    int key;
    Qt::KeyboardModifiers mods;
    std::optional<TKeyAction> action;
  };
  // A trace of the fallback with the bindings left above: Ctrl+Shift+Up has no exact entry, so
  // dropping Shift finds Ctrl+Up, which fire took. Alt+Up matches nothing until the bare Up, which
  // is forward's. Ctrl+Alt+Left is reached through Ctrl alone, as Ctrl+Left, turretLeft's default.
  // Q and a press of Control itself map to no action.
  const TPress presses[] = {
      {Qt::Key_Up, Qt::ControlModifier, TKeyAction::fire},
      {Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, TKeyAction::fire},
      {Qt::Key_Up, Qt::AltModifier, TKeyAction::forward},
      {Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, TKeyAction::turretLeft},
      {Qt::Key_Plus, Qt::ShiftModifier, TKeyAction::louder},
      {Qt::Key_Enter, Qt::KeypadModifier, TKeyAction::chat},
      {Qt::Key_Backtab, Qt::ShiftModifier, TKeyAction::scoreboard},
      {Qt::Key_Q, Qt::NoModifier, std::nullopt},
      {Qt::Key_Control, Qt::ControlModifier, std::nullopt},
  };
  for (const TPress& p : presses) {
    SCOPED_TRACE(std::to_string(p.key) + " mods " + std::to_string(p.mods.toInt()));
    // ActionOf answers with an empty optional when no step of the fallback matches.
    EXPECT_EQ(b.ActionOf(p.key, p.mods), p.action);
  }
}

// Bindings are saved under keys/<action> in Qt's text form for key sequences, and Load reads them
// back into an equal set.
TEST(KeyBindings, KeptAsQtWritesThemAndReadBack) {
  test::TFormKit kit;
  TKeyBindings b = TKeyBindings::Defaults();
  // The order matters. W first replaces forward's default Up in place 0, and only then can Up go
  // to place 1; the other way round it would still be held by place 0 and be refused.
  ASSERT_FALSE(b.Bind(TKeyAction::forward, 0, QKeySequence(Qt::Key_W)).has_value());
  ASSERT_FALSE(b.Bind(TKeyAction::forward, 1, QKeySequence(Qt::Key_Up)).has_value());
  // Clearing help's only key is saved as an empty entry, which reads back as "".
  b.Clear(TKeyAction::help, 0);
  b.Save(*kit.Settings());
  const auto kept = kit.Settings();
  EXPECT_EQ(kept->value("keys/forward").toStringList(), (QStringList{"W", "Up"}));
  EXPECT_EQ(kept->value("keys/turretLeft").toString(), "Ctrl+Left");
  EXPECT_EQ(kept->value("keys/chat").toStringList(), (QStringList{"Return", "Enter"}));
  EXPECT_EQ(kept->value("keys/help").toString(), "");
  TKeyBindings read;
  QStringList problems;
  // Load adds an entry to problems for each key it cannot accept; a set that Save just wrote
  // yields none.
  read.Load(*kept, problems);
  EXPECT_EQ(problems, QStringList{});
  EXPECT_EQ(read, b);
}

TEST(KeyBindings, BindingsFromTheSettingsDriveTheCommands) {
  test::TFormKit kit;
  // The first open already reports an error for the missing battlefield, so the count taken here
  // lets the check below isolate the errors the key entries cause.
  const int errors = kit.Open().ErrorCount();  // the missing battlefield's
  {
    auto kept = kit.Settings();
    kept->setValue("keys/forward", "W");
    kept->setValue("keys/back", "S");
    kept->setValue("keys/turnLeft", "A");
    kept->setValue("keys/turnRight", QStringList{"D", "Right"});
    kept->setValue("keys/turretLeft", "Q");
    kept->setValue("keys/fire", QStringList{"Ctrl+F", "Up"});  // Up: the forward's no longer
    kept->setValue("keys/mute", "Up");                         // clashes with fire: told
    kept->setValue("keys/chat", "T");
    kept->setValue("keys/help", "Nonsense");  // told; help keeps nothing
  }
  TForm1& f = kit.Open();
  // Two more errors: one for mute's Up, which fire holds, and one for help's unreadable entry.
  EXPECT_EQ(f.ErrorCount(), errors + 2);
  kit.EnterAndTakeSlot2();
  struct TCase {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    Commands sent;
  };
  // Each entry replaces that action's defaults. So Down, Left and Space now send nothing, and
  // Ctrl+Left no longer turns the turret because turretLeft is Q. Plain F sends nothing, since
  // only Ctrl+F is bound to fire.
  const TCase cases[] = {
      {Qt::Key_W, Qt::NoModifier, {"kup:2"}},
      {Qt::Key_S, Qt::NoModifier, {"kdw:2"}},
      {Qt::Key_A, Qt::NoModifier, {"kes:2"}},
      {Qt::Key_D, Qt::NoModifier, {"kdr:2"}},
      {Qt::Key_Right, Qt::NoModifier, {"kdr:2"}},
      {Qt::Key_Q, Qt::NoModifier, {"kte:2"}},
      {Qt::Key_F, Qt::ControlModifier, {"ksp:2"}},
      {Qt::Key_F, Qt::NoModifier, {}},
      {Qt::Key_Up, Qt::NoModifier, {"ksp:2"}},
      {Qt::Key_Down, Qt::NoModifier, {}},
      {Qt::Key_Left, Qt::NoModifier, {}},
      {Qt::Key_Space, Qt::NoModifier, {}},
      {Qt::Key_Left, Qt::ControlModifier, {}},
      {Qt::Key_Right, Qt::ControlModifier, {"ktr:2"}},  // the default kept: no entry for it
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " mods " + std::to_string(c.mods.toInt()));
    QTest::keyClick(&f, c.key, c.mods);
    EXPECT_EQ(kit.Commands(), c.sent);
  }
  // Help has no key left: F1 shows nothing; the chat opens on its own key.
  QTest::keyClick(&f, Qt::Key_F1);
  // Help lost its key to the unreadable entry, so F1 no longer opens the keys' box.
  EXPECT_FALSE(f.client.KeysShown());
  QTest::keyClick(&f, Qt::Key_T);
  EXPECT_TRUE(f.client.ChatOpen());
  // The key that opens the chat is not typed into it: the chat starts empty.
  EXPECT_EQ(f.client.ChatText(), "");
}

TEST(KeyBindings, TheKeysPageBindsRefusesAClashAndRestoresTheDefaults) {
  test::TFormKit kit;
  TForm1& f = kit.Open();
  QTest::mouseClick(f.btKeys, Qt::LeftButton);
  ASSERT_EQ(f.Abook->currentWidget(), f.KeysPage);
  TKeysPage& page = *f.KeysPage;
  // Button texts name the keys in the window's language (Portuguese at start), with arrows written
  // as symbols.
  EXPECT_EQ(page.KeyButton(TKeyAction::turretLeft, 0)->text(), "Ctrl + \u2190");
  EXPECT_EQ(page.KeyButton(TKeyAction::fire, 0)->text(), QString::fromUtf8("Espa\u00E7o"));

  // A click, then the key: bound, shown and kept.
  QTest::mouseClick(page.KeyButton(TKeyAction::fire, 1), Qt::LeftButton);
  // After the click the page waits for a key, and the next key pressed on the window goes to it
  // instead of being sent as a command.
  EXPECT_TRUE(page.Capturing());
  QTest::keyClick(&f, Qt::Key_F);
  EXPECT_FALSE(page.Capturing());
  EXPECT_EQ(page.KeyButton(TKeyAction::fire, 1)->text(), "F");
  // The binding is saved at once, next to the Space that fire already held in place 0.
  EXPECT_EQ(kit.Settings()->value("keys/fire").toStringList(), (QStringList{"Space", "F"}));

  // A key another action holds: refused, with the reason, and nothing changes.
  QTest::mouseClick(page.KeyButton(TKeyAction::forward, 1), Qt::LeftButton);
  QTest::keyClick(&f, Qt::Key_F);
  // The reason names both the key and the action that holds it, in the window's language.
  EXPECT_EQ(page.Reason->text(), QString::fromUtf8("F j\u00E1 \u00E9 de: atirar"));
  QTest::mouseClick(page.KeyButton(TKeyAction::forward, 1), Qt::LeftButton);
  QTest::keyClick(&f, Qt::Key_Space);
  EXPECT_EQ(page.Reason->text(), QString::fromUtf8("Espa\u00E7o j\u00E1 \u00E9 de: atirar"));
  // After two refusals forward's place 1 is still empty and its button still shows nothing.
  EXPECT_EQ(f.Keys().Of(TKeyAction::forward)[1], QKeySequence());
  EXPECT_EQ(page.KeyButton(TKeyAction::forward, 1)->text(), "");
  // Esc gives up; Delete empties a place.
  QTest::mouseClick(page.KeyButton(TKeyAction::forward, 0), Qt::LeftButton);
  // Esc ends the capture without binding anything (Bind refuses Esc anyway), so Up stays in place
  // 0.
  QTest::keyClick(&f, Qt::Key_Escape);
  EXPECT_EQ(f.Keys().Of(TKeyAction::forward)[0], QKeySequence(Qt::Key_Up));
  QTest::mouseClick(page.KeyButton(TKeyAction::forward, 0), Qt::LeftButton);
  QTest::keyClick(&f, Qt::Key_Delete);
  EXPECT_EQ(f.Keys().Of(TKeyAction::forward)[0], QKeySequence());
  // With both places empty, forward is saved as an empty entry.
  EXPECT_EQ(kit.Settings()->value("keys/forward").toString(), "");

  // The keys' box (F1) names the keys as bound.
  QTest::mouseClick(page.Back, Qt::LeftButton);
  // Back returns to the lobby page, which is the book's index 2.
  EXPECT_EQ(f.Abook->currentIndex(), 2);
  kit.EnterAndTakeSlot2();
  QTest::keyClick(&f, Qt::Key_F1);
  ASSERT_TRUE(f.client.KeysShown());
  // The box shows the keys as bound now: forward has no key left, so nothing comes before the
  // slash.
  EXPECT_EQ(f.client.Overlay().keyNames[0], QString::fromUtf8(" / \u2193"));
  EXPECT_EQ(f.client.Overlay().keyNames[3], QString::fromUtf8("Espa\u00E7o"));
  QTest::keyClick(&f, Qt::Key_F);
  EXPECT_EQ(kit.Commands(), Commands{"ksp:2"});
  QTest::keyClick(&f, Qt::Key_Up);
  // Up drove forward before; now that forward has no key it sends nothing.
  EXPECT_EQ(kit.Commands(), Commands{});
  QTest::keyClick(&f, Qt::Key_F1);

  // Defaults restored, kept, and today's keys drive again.
  QTest::mouseClick(f.btCon, Qt::LeftButton);  // out of the game: the page is there again
  QTest::mouseClick(f.btKeys, Qt::LeftButton);
  // Restoring the defaults replaces every binding and saves them at once, so F goes from fire's
  // place 1 and forward gets Up again.
  QTest::mouseClick(page.Defaults, Qt::LeftButton);
  EXPECT_EQ(f.Keys(), TKeyBindings::Defaults());
  EXPECT_EQ(page.KeyButton(TKeyAction::fire, 1)->text(), "");
  EXPECT_EQ(kit.Settings()->value("keys/fire").toString(), "Space");
  EXPECT_EQ(kit.Settings()->value("keys/forward").toString(), "Up");
  QTest::mouseClick(page.Back, Qt::LeftButton);
  kit.EnterAndTakeSlot2();
  QTest::keyClick(&f, Qt::Key_Up);
  QTest::keyClick(&f, Qt::Key_F);
  // Only Up sends a command; F went back to nothing with the defaults.
  EXPECT_EQ(kit.Commands(), Commands{"kup:2"});
}

}  // namespace
}  // namespace kv::cli
