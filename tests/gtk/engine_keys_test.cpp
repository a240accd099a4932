/*
 * Table tests of the key mapping and the zoom steps. engine_key_for maps a keyval and a modifier
 * state to an optional EngineKey, and zoom_level_after moves a zoom level one step in or out. Caps
 * lock and num lock are ignored, while any other extra modifier gives no key, such as Shift on F5
 * or Alt on Ctrl+minus. Both the keyboard and keypad forms of plus, minus and 0 count. Zoom stops
 * at 0.25 and 5.0, moves a level between steps to the next step, and only moves levels beyond the
 * ends back towards the steps.
 */
#include "platform/gtk/engine_keys.h"

#include <gtest/gtest.h>

#include <optional>

namespace platform::gtk {
namespace {

// One row: a label printed on failure, the key, its modifier bits as an int so that masks combine
// with |, and the key expected, or nullopt when the press is none of ours.
struct KeyCase {
  const char* what;
  guint keyval;
  int state;
  std::optional<EngineKey> expected;
};

// Short names keep each row on one line; GDK_MOD1_MASK is the usual Alt modifier.
constexpr int ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK, alt = GDK_MOD1_MASK, super = GDK_SUPER_MASK;
// Lock keys are held without meaning anything.
constexpr int caps_lock = GDK_LOCK_MASK, num_lock = GDK_MOD2_MASK;

TEST(EngineKeys, KeyPressesStandForTheEngineKeysAndNothingElse) {
  const KeyCase cases[] = {
      {"F5", GDK_KEY_F5, 0, EngineKey::reload},
      {"F5 with num lock on", GDK_KEY_F5, num_lock, EngineKey::reload},
      {"Shift+F5 is not a key of ours", GDK_KEY_F5, shift, std::nullopt},
      {"Ctrl+F5 is not a key of ours", GDK_KEY_F5, ctrl, std::nullopt},
      {"Ctrl+R", GDK_KEY_r, ctrl, EngineKey::reload},
      {"Ctrl+R with caps lock on", GDK_KEY_R, ctrl | caps_lock, EngineKey::reload},
      {"Ctrl+Shift+R is not a key of ours", GDK_KEY_R, ctrl | shift, std::nullopt},
      {"R alone", GDK_KEY_r, 0, std::nullopt},
      {"Ctrl+plus through Shift", GDK_KEY_plus, ctrl | shift, EngineKey::zoom_in},
      {"Ctrl+= (plus without Shift)", GDK_KEY_equal, ctrl, EngineKey::zoom_in},
      {"Ctrl+keypad plus", GDK_KEY_KP_Add, ctrl | num_lock, EngineKey::zoom_in},
      {"plus alone", GDK_KEY_plus, shift, std::nullopt},
      {"Ctrl+Super+plus", GDK_KEY_plus, ctrl | super, std::nullopt},
      {"Ctrl+minus", GDK_KEY_minus, ctrl, EngineKey::zoom_out},
      {"Ctrl+keypad minus", GDK_KEY_KP_Subtract, ctrl, EngineKey::zoom_out},
      {"Ctrl+Alt+minus", GDK_KEY_minus, ctrl | alt, std::nullopt},
      {"Ctrl+0", GDK_KEY_0, ctrl, EngineKey::zoom_reset},
      {"Ctrl+keypad 0", GDK_KEY_KP_0, ctrl | num_lock, EngineKey::zoom_reset},
      {"Ctrl+Shift+0 is not a key of ours", GDK_KEY_parenright, ctrl | shift, std::nullopt},
      {"Alt+Left", GDK_KEY_Left, alt, EngineKey::back},
      {"Alt+Right", GDK_KEY_Right, alt, EngineKey::forward},
      {"Left alone", GDK_KEY_Left, 0, std::nullopt},
      {"Ctrl+Alt+Left", GDK_KEY_Left, ctrl | alt, std::nullopt},
      {"Ctrl+F", GDK_KEY_f, ctrl, EngineKey::find},
      {"Ctrl+P", GDK_KEY_p, ctrl, EngineKey::print},
      {"Ctrl+Alt+P", GDK_KEY_p, ctrl | alt, std::nullopt},
      {"Ctrl+T is no key of ours", GDK_KEY_t, ctrl, std::nullopt},
      {"Ctrl+W is no key of ours", GDK_KEY_w, ctrl, std::nullopt},
  };
  // Masks combined with | are ints, so the state is cast back to the GDK type for the call.
  for (const auto& key : cases) {
    EXPECT_EQ(engine_key_for(key.keyval, static_cast<GdkModifierType>(key.state)), key.expected) << key.what;
  }
}

TEST(EngineKeys, ZoomStepsGoBothWaysAndStopAtTheEnds) {
  // A starting level, the direction (true for in), and the level expected after one step.
  struct Case {
    double from;
    bool in;
    double expected;
  } const cases[] = {
      {1.0, true, 1.1},
      {1.0, false, 0.9},
      {0.9, true, 1.0},
      {1.1, false, 1.0},
      {5.0, true, 5.0},
      {0.25, false, 0.25},
      // A level between two steps (set by someone else) goes to the next one.
      {1.05, true, 1.1},
      {1.05, false, 1.0},
      // Beyond the steps it only comes back towards them.
      {6.0, true, 6.0},
      {6.0, false, 5.0},
      {0.1, false, 0.1},
      {0.1, true, 0.25},
  };
  for (const auto& step : cases) {
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so levels computed in floating point
    // still match written values such as 1.1.
    EXPECT_DOUBLE_EQ(zoom_level_after(step.from, step.in), step.expected)
        << step.from << (step.in ? " in" : " out");
  }
}

// Six steps in from 1.0 pass 2.0, and six steps out return exactly to 1.0, so in and out walk the
// same levels.
TEST(EngineKeys, AsManyStepsOutAsInComeBackToTheStart) {
  double level = 1.0;
  for (int i = 0; i < 6; ++i) level = zoom_level_after(level, true);
  EXPECT_GT(level, 2.0);
  for (int i = 0; i < 6; ++i) level = zoom_level_after(level, false);
  EXPECT_DOUBLE_EQ(level, 1.0);
}

}  // namespace
}  // namespace platform::gtk
