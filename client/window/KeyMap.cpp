/*
 * Maps Qt key codes onto the client's own key codes and sound keys. VirtualKey gives the vk
 * constant for the arrows, Space, F1, both Enters, Escape and Backspace, passes letters and digits
 * through unchanged, and gives 0 for anything else; UnboundKey passes only letters and digits;
 * SoundKeyOf picks the sound control for M, minus, plus and equals.
 */
#include "client/window/KeyMap.h"

#include <Qt>

#include "client/view/Client.h"

namespace kv::cli {

int VirtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Left:
      return vkLeft;
    case Qt::Key_Up:
      return vkUp;
    case Qt::Key_Right:
      return vkRight;
    case Qt::Key_Down:
      return vkDown;
    case Qt::Key_Space:
      return vkSpace;
    case Qt::Key_F1:
      return vkF1;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return vkReturn;
    case Qt::Key_Escape:
      return vkEscape;
    case Qt::Key_Backspace:
      return vkBack;
    default:
      break;
  }
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return qtKey;
  return 0;
}

int UnboundKey(int qtKey) {
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return qtKey;
  return 0;
}

TSoundKey SoundKeyOf(int qtKey) {
  switch (qtKey) {
    case Qt::Key_M:
      return TSoundKey::mute;
    case Qt::Key_Minus:
      return TSoundKey::quieter;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      return TSoundKey::louder;
    default:
      return TSoundKey::none;
  }
}

}  // namespace kv::cli
