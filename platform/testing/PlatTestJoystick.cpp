// Virtual game controllers: SDL's virtual joysticks, each driven through a
// handle of its own, kept open from attach to detach.
#include <plattest.h>

#include <algorithm>
#include <vector>

#include "PlatformLocal.h"

namespace {

// Each controller is remembered by its SDL instance id together with its open handle, because
// callers name it by device index and an index can shift when another device goes away. The
// setters and the detach turn the index into a handle through TestJoystick and do nothing when it
// finds none. An attach takes one reference on SDL's joystick subsystem, and the matching detach
// gives it back.
struct STestJoystick {
  SDL_JoystickID m_Id = -1;
  SDL_Joystick* m_Handle = nullptr;
};
std::vector<STestJoystick> s_TestJoysticks;

SDL_Joystick* TestJoystick(int index) {
  // The range covers every joystick SDL knows, so a real controller passes this check and is
  // turned away by the search below.
  if (index < 0 || index >= SDL_NumJoysticks()) return nullptr;
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
  for (const STestJoystick& joystick : s_TestJoysticks)
    if (joystick.m_Id == id) return joystick.m_Handle;
  return nullptr;
}

}  // namespace

int PlatTestAttachJoystick(const char* name, int axes, int buttons, int hats) {
  if (!PlatInitSdl(SDL_INIT_JOYSTICK)) return -1;
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = static_cast<Uint16>(axes);
  desc.nbuttons = static_cast<Uint16>(buttons);
  desc.nhats = static_cast<Uint16>(hats);
  desc.name = name;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) {
    // Gives back the reference PlatInitSdl took, since no detach will follow.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return -1;
  }
  STestJoystick joystick;
  joystick.m_Handle = SDL_JoystickOpen(index);
  joystick.m_Id = SDL_JoystickGetDeviceInstanceID(index);
  s_TestJoysticks.push_back(joystick);
  return index;
}

void PlatTestSetJoystickAxis(int index, int axis, int value) {
  // The clamp keeps the cast from wrapping: 40000 becomes 32767, not -25536.
  if (SDL_Joystick* joystick = TestJoystick(index))
    SDL_JoystickSetVirtualAxis(joystick, axis, static_cast<Sint16>(std::clamp(value, -32768, 32767)));
}

void PlatTestSetJoystickHat(int index, int hat, int bits) {
  if (SDL_Joystick* joystick = TestJoystick(index)) SDL_JoystickSetVirtualHat(joystick, hat, static_cast<Uint8>(bits));
}

void PlatTestSetJoystickButton(int index, int button, BOOL down) {
  if (SDL_Joystick* joystick = TestJoystick(index))
    SDL_JoystickSetVirtualButton(joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
}

void PlatTestDetachJoystick(int index) {
  SDL_Joystick* joystick = TestJoystick(index);
  if (!joystick) return;
  // Read before the close, which ends the handle's life; the record is found by this id
  // afterwards.
  const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(index);
  for (size_t i = 0; i < s_TestJoysticks.size(); ++i) {
    if (s_TestJoysticks[i].m_Id == id) {
      s_TestJoysticks.erase(s_TestJoysticks.begin() + static_cast<long>(i));
      break;
    }
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
