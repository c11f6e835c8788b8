// Gamepads on SDL's virtual joystick (no hardware): the pad drives, turns the turret, fires and
// shows the scoreboard through the commands the client sends, its bindings come from the
// settings, and a pad pulled out lets go of what it held and is picked up again once plugged in.
#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_joystick.h>
#include <dlfcn.h>

#include <QSettings>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/client_window/FormKit.h"

namespace kv::cli {
namespace {

using Commands = std::vector<std::string>;

// The virtual joystick's few functions, from the library the client loads.
struct TVirtualPad {
  decltype(&SDL_JoystickAttachVirtual) attach = nullptr;
  decltype(&SDL_JoystickDetachVirtual) detach = nullptr;
  decltype(&SDL_JoystickOpen) open = nullptr;
  decltype(&SDL_JoystickClose) close = nullptr;
  decltype(&SDL_JoystickSetVirtualAxis) setAxis = nullptr;
  decltype(&SDL_JoystickSetVirtualButton) setButton = nullptr;
  decltype(&SDL_NumJoysticks) count = nullptr;
  decltype(&SDL_JoystickIsVirtual) isVirtual = nullptr;
  SDL_Joystick* joystick = nullptr;

  bool Load() {
    void* lib = dlopen(TGamepad::kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return false;
    const auto bind = [lib](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
      return f != nullptr;
    };
    return bind(attach, "SDL_JoystickAttachVirtual") && bind(detach, "SDL_JoystickDetachVirtual") &&
           bind(open, "SDL_JoystickOpen") && bind(close, "SDL_JoystickClose") &&
           bind(setAxis, "SDL_JoystickSetVirtualAxis") &&
           bind(setButton, "SDL_JoystickSetVirtualButton") && bind(count, "SDL_NumJoysticks") &&
           bind(isVirtual, "SDL_JoystickIsVirtual");
  }
  // Plugs a game controller in: its triggers at rest.
  void Plug() {
    const int index = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                             SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0);
    joystick = open(index);
    ASSERT_NE(joystick, nullptr);
    setAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    setAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  }
  void Unplug() {
    close(joystick);
    joystick = nullptr;
    for (int i = 0; i < count(); ++i)
      if (isVirtual(i) == SDL_TRUE) detach(i);
  }
};

class GamepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void TearDown() override {
    if (pad_.joystick != nullptr) pad_.Unplug();
  }
  // A window that reads gamepads, polled by the test alone; skipped where SDL2 is not there.
  TGamepad* OpenPad() {
    TForm1& f = kit_.Open([](TFormOptions& o) { o.gamepad = true; });
    f.PadTimer.stop();
    if (f.Gamepad() == nullptr || !pad_.Load()) return nullptr;
    return f.Gamepad();
  }
  // One poll at the kit's time, then the time moves on by ms.
  Commands Poll(std::int64_t ms = 10) {
    kit_.form->Gamepad()->Poll(kit_.now);
    kit_.now += ms;
    return kit_.Commands();
  }

  test::TFormKit kit_;
  TVirtualPad pad_;
};

TEST_F(GamepadTest, AVirtualPadDrivesAndFiresAndSurvivesBeingUnplugged) {
  TGamepad* gamepad = OpenPad();
  if (gamepad == nullptr) GTEST_SKIP() << "no SDL2 game controllers here";
  kit_.EnterAndTakeSlot2();
  pad_.Plug();
  EXPECT_EQ(Poll(), Commands{});
  ASSERT_EQ(gamepad->Controllers(), 1);

  struct TCase {
    const char* what;
    int axis;  // SDL's axis, or -1 for a button
    int which;
    int value;
    Commands sent;
  };
  const TCase cases[] = {
      {"left stick up", SDL_CONTROLLER_AXIS_LEFTY, 0, -32767, {"kup:2"}},
      {"left stick down", SDL_CONTROLLER_AXIS_LEFTY, 0, 32767, {"kdw:2"}},
      {"left stick a little", SDL_CONTROLLER_AXIS_LEFTX, 0, 9000, {}},
      {"left stick left", SDL_CONTROLLER_AXIS_LEFTX, 0, -32767, {"kes:2"}},
      {"left stick right", SDL_CONTROLLER_AXIS_LEFTX, 0, 32767, {"kdr:2"}},
      {"d-pad up", -1, SDL_CONTROLLER_BUTTON_DPAD_UP, 1, {"kup:2"}},
      {"d-pad right", -1, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1, {"kdr:2"}},
      {"right stick left", SDL_CONTROLLER_AXIS_RIGHTX, 0, -32767, {"kte:2"}},
      {"right stick right", SDL_CONTROLLER_AXIS_RIGHTX, 0, 32767, {"ktr:2"}},
      {"left shoulder", -1, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1, {"kte:2"}},
      {"right shoulder", -1, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1, {"ktr:2"}},
      {"right trigger", SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0, 32767, {"ksp:2"}},
      {"south button", -1, SDL_CONTROLLER_BUTTON_A, 1, {"ksp:2"}},
      {"north button (unbound)", -1, SDL_CONTROLLER_BUTTON_Y, 1, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int rest = c.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT ? -32768 : 0;
    if (c.axis >= 0)
      pad_.setAxis(pad_.joystick, c.axis, static_cast<Sint16>(c.value));
    else
      pad_.setButton(pad_.joystick, c.which, 1);
    EXPECT_EQ(Poll(), c.sent);
    // Let go: nothing more is sent.
    if (c.axis >= 0)
      pad_.setAxis(pad_.joystick, c.axis, static_cast<Sint16>(rest));
    else
      pad_.setButton(pad_.joystick, c.which, 0);
    EXPECT_EQ(Poll(), Commands{});
  }

  // Held, a turn repeats as a held key does: after the delay, then at its pace.
  pad_.setAxis(pad_.joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  EXPECT_EQ(Poll(TGamepad::kRepeatDelayMs - 1), Commands{"kdr:2"});
  EXPECT_EQ(Poll(1), Commands{});
  EXPECT_EQ(Poll(TGamepad::kRepeatMs), Commands{"kdr:2"});
  EXPECT_EQ(Poll(), Commands{"kdr:2"});
  pad_.setAxis(pad_.joystick, SDL_CONTROLLER_AXIS_LEFTX, 0);
  EXPECT_EQ(Poll(TGamepad::kRepeatMs), Commands{});

  // Start held shows the scoreboard; pulled out while held, the pad lets go of it.
  pad_.setButton(pad_.joystick, SDL_CONTROLLER_BUTTON_START, 1);
  Poll();
  EXPECT_TRUE(kit_.form->client.Overlay().scoreboard);
  pad_.Unplug();
  EXPECT_EQ(Poll(), Commands{});
  EXPECT_EQ(gamepad->Controllers(), 0);
  EXPECT_FALSE(kit_.form->client.Overlay().scoreboard);

  // Plugged in again while playing: picked up at the next poll, and it fires.
  pad_.Plug();
  EXPECT_EQ(Poll(), Commands{});
  EXPECT_EQ(gamepad->Controllers(), 1);
  pad_.setButton(pad_.joystick, SDL_CONTROLLER_BUTTON_A, 1);
  EXPECT_EQ(Poll(), Commands{"ksp:2"});
}

TEST_F(GamepadTest, BindingsFromTheSettingsDriveThePad) {
  if (OpenPad() == nullptr) GTEST_SKIP() << "no SDL2 game controllers here";
  const int errors = kit_.form->ErrorCount();  // the missing battlefield's
  {
    auto kept = kit_.Settings();
    kept->setValue("pad/fire", "b");            // the east button alone fires
    kept->setValue("pad/forward", "dpup");      // the stick no longer drives
    kept->setValue("pad/turnLeft", "nothing");  // told, and left out
  }
  TGamepad* gamepad = OpenPad();
  if (gamepad == nullptr) GTEST_SKIP() << "no SDL2 game controllers here";
  EXPECT_EQ(kit_.form->ErrorCount(), errors + 1);
  kit_.EnterAndTakeSlot2();
  pad_.Plug();
  Poll();
  struct TCase {
    const char* what;
    int button;  // -1: the left stick up
    Commands sent;
  };
  const TCase cases[] = {
      {"south button", SDL_CONTROLLER_BUTTON_A, {}},
      {"east button", SDL_CONTROLLER_BUTTON_B, {"ksp:2"}},
      {"left stick up", -1, {}},
      {"d-pad up", SDL_CONTROLLER_BUTTON_DPAD_UP, {"kup:2"}},
      {"d-pad left (its action's entry did not read)", SDL_CONTROLLER_BUTTON_DPAD_LEFT, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.button < 0)
      pad_.setAxis(pad_.joystick, SDL_CONTROLLER_AXIS_LEFTY, -32767);
    else
      pad_.setButton(pad_.joystick, c.button, 1);
    EXPECT_EQ(Poll(), c.sent);
    if (c.button < 0)
      pad_.setAxis(pad_.joystick, SDL_CONTROLLER_AXIS_LEFTY, 0);
    else
      pad_.setButton(pad_.joystick, c.button, 0);
    Poll();
  }
}

}  // namespace
}  // namespace kv::cli
