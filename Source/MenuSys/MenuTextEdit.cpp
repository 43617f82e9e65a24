// The text editor runs its own frame loop, as the key waits do: the menus
// read no input meanwhile and the cursor is hidden. The buffer is 256 bytes
// and the length at most 254, so the blinking cursor and its terminator
// always fit behind the last character.
#include "MenuTextEdit.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "Controls.h"
#include "KelInput.h"
#include "KelMath.h"
#include "KelString.h"
#include "KelSystem.h"
#include "MenuAction.h"
#include "MenuItem.h"
#include "MenuRuntime.h"
#include "MenuScript.h"
#include "MenuStack.h"
#include "MenuStrings.h"
#include "MenuSys.h"
#include "MenuValues.h"
#include "Mot3dInit.h"

char g_EditBuffer[256];

namespace {

const int MAX_EDIT_LENGTH = 254;
// The characters a file name cannot hold.
const char k_FileNameRefused[] = "?\"\\/<>;*:|";

// Key codes the editor reads (the keyboard's scan codes).
enum {
  KEY_ESCAPE = 1,
  KEY_BACKSPACE = 14,
  KEY_ENTER = 28,
  KEY_LEFT_CONTROL = 29,
  KEY_LEFT_SHIFT = 42,
  KEY_V = 47,
  KEY_RIGHT_SHIFT = 54,
  KEY_PAD_ENTER = 156,
  KEY_RIGHT_CONTROL = 157,
  KEY_INSERT = 210,
};

const CKeyboard* SystemKeyboard() { return static_cast<const CKeyboard*>(FindDevice("System Keyboard")); }

bool EitherDown(const CKeyboard* keyboard, int a, int b) {
  return keyboard && (keyboard->IsDown(a) || keyboard->IsDown(b));
}

// The next character typed, 0 when none is waiting: the queue keeps a whole
// turn's typing; g_LastChar, which every typed character also sets, only
// answers for what did not pass through the queue.
int NextTypedChar() {
  int character = PopQueuedChar();
  if (!character) character = static_cast<unsigned char>(g_LastChar);
  g_LastChar = 0;
  return character;
}

void ClearTyped() {
  g_LastChar = 0;
  ClearQueuedChars();
}

void PasteClipboard(int code, int& position, char* buffer, int maximum, int state) {
  if (IsClipboardFormatAvailable(CF_TEXT) && OpenClipboard(nullptr)) {
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
      if (const char* text = static_cast<const char*>(GlobalLock(data))) {
        for (const char* c = text; *c; ++c)
          InsertEditChar(static_cast<unsigned char>(*c), code, position, buffer, maximum, state);
      }
      GlobalUnlock(data);
    }
    CloseClipboard();
  }
  // The control character the paste keys typed goes too.
  ClearTyped();
}

}  // namespace

int EditValueText(SMenuAction* action, const char* menuName) {
  CCfg* cfg = action ? action->m_Value : nullptr;
  if (!cfg || !cfg->m_Entry || !g_MainIni) return 1;
  CKelIni::SEntry* value = cfg->m_Entry;
  g_MainIni->SetNumber("Intern", "EditResult", 0.0);
  int maximum = 0;
  if (CParam* length = cfg->GetParam(0)) maximum = length->GetInt();
  if (maximum < 0) maximum = 0;
  if (maximum > MAX_EDIT_LENGTH) maximum = MAX_EDIT_LENGTH;
  const int code = action->m_Code;
  int position = 0;
  g_EditBuffer[0] = 0;
  if (code == ACT_EDIT_CFG) {
    Strncpy(g_EditBuffer, cfg->GetString(PARAM_ENTRY, 0), MAX_EDIT_LENGTH + 1, 0);
    position = static_cast<int>(std::strlen(g_EditBuffer));
  }
  const char* oldText = value->m_Value;

  CMenu* editMenu = nullptr;
  bool inPlace = false;
  if (menuName && StrICmp(menuName, "None") != 0) {
    editMenu = FindMenu(menuName);
    if (!editMenu) {
      const CMenu* current = g_MenuSys.m_CurrentMenu;
      std::printf("Warning: needed Menu '%s' doesn't exist (in %s/%d)\n", menuName, CurrentMenuName(),
                  current ? current->m_SelectedIndex + 1 : 0);
      return 1;
    }
    if (editMenu->m_NumItems <= 0 || !OpenMenu(editMenu, 5)) return 1;
    SMenuItem* editItem = FindItem(editMenu, "Edit", 1);
    if (!editItem) {
      std::printf("Warning: needed item 'Edit' doesn't exist (in Menu %s/%d)\n", editMenu->m_Name,
                  editMenu->m_SelectedIndex + 1);
      return 1;
    }
    editMenu->m_ContextItem = editItem;
    editMenu->m_SelectedItem = editItem;
    if (editItem >= editMenu->m_Items && editItem < editMenu->m_Items + editMenu->m_NumItems)
      editMenu->m_SelectedIndex = static_cast<int>(editItem - editMenu->m_Items);
    TrackContextItem(0);
    editItem->m_Graphics.m_Text = g_EditBuffer;
  } else if (value != &g_DummyEntry) {
    value->m_Value = g_EditBuffer;
    SetMenuVariable(value, g_EditBuffer, 0.0f);
    inPlace = true;
  }

  ClearTyped();
  g_MenuSys.m_InputCaptured = 1;
  g_MenuRun.m_CursorHidden = 1;
  bool escaped = false;
  for (int state = 0;;) {
    g_LastMenuKey = 0;
    int pumped = PumpFrame(0, 1);
    while (pumped >= 0 && !g_QuitReceived && g_AppActive == 0) pumped = PumpFrame(1, 1);
    // The program is ending: the editing ends as Escape does.
    const bool quitting = pumped < 0 || g_QuitReceived || g_AppActive == -1 || g_SystemStatus == 6;
    if (!quitting && g_GameSys) g_GameSys->Frame(1);
    if (quitting || g_LastMenuKey == KEY_ESCAPE) {
      if (quitting) g_LastMenuKey = KEY_ESCAPE;
      escaped = true;
      break;
    }
    state = EditKeyStep(position, g_EditBuffer, maximum, state, code);
    if (state == -1) break;
  }

  if (escaped) {
    g_MainIni->SetNumber("Intern", "EditResult", -1.0);
    if (inPlace) {
      value->m_Value = oldText;
      SetMenuVariable(value, oldText, static_cast<float>(value->m_Number));
    }
  } else {
    if (position < 0) position = 0;
    if (position > MAX_EDIT_LENGTH) position = MAX_EDIT_LENGTH;
    g_EditBuffer[position] = 0;
    double result = 1.0;
    if (!g_EditBuffer[0]) result = 2.0;
    else if (oldText && std::strcmp(oldText, g_EditBuffer) == 0) result = 0.0;
    g_MainIni->SetNumber("Intern", "EditResult", result);
    const char* kept = InternString(g_EditBuffer);
    if (!kept) kept = oldText;  // a full store keeps the old text (logged there)
    if (value != &g_DummyEntry) {
      value->m_Value = kept;
      SetMenuVariable(value, kept, kept ? 0.0f : static_cast<float>(value->m_Number));
    }
  }
  g_MenuRun.m_CursorHidden = 0;
  g_MenuSys.m_InputCaptured = 0;
  MouseToDirection();
  if (editMenu) return GoBack(0, 0) & 1;
  return 1;
}

int EditKeyStep(int& position, char* buffer, int maximum, int state, int code) {
  if (position < 0) position = 0;
  if (position > MAX_EDIT_LENGTH) position = MAX_EDIT_LENGTH;
  if (maximum > MAX_EDIT_LENGTH) maximum = MAX_EDIT_LENGTH;
  // Blinks every 256 ms of the engine's clock.
  const bool shown = (SaturatedInt(g_EngineClock * 1000.0) & 0x100) != 0;
  buffer[position] = shown ? (position < maximum ? '_' : '|') : ' ';
  buffer[position + 1] = 0;
  const CKeyboard* keyboard = SystemKeyboard();
  // After Enter the editing ends once both Enter keys are up, so the key
  // does not act again in the menu.
  if (state != 0 && !EitherDown(keyboard, KEY_ENTER, KEY_PAD_ENTER)) return -1;
  const int key = g_LastMenuKey;
  if (key == KEY_BACKSPACE) {
    if (position > 0) --position;
  } else if (key == KEY_ENTER || key == KEY_PAD_ENTER) {
    return 1;
  } else if ((key == KEY_V && EitherDown(keyboard, KEY_LEFT_CONTROL, KEY_RIGHT_CONTROL)) ||
             (key == KEY_INSERT && EitherDown(keyboard, KEY_LEFT_SHIFT, KEY_RIGHT_SHIFT))) {
    PasteClipboard(code, position, buffer, maximum, state);
  } else {
    // Every character typed since the last frame.
    while (const int character = NextTypedChar()) InsertEditChar(character, code, position, buffer, maximum, state);
  }
  return state;
}

void InsertEditChar(int character, int code, int& position, char* buffer, int maximum, int state) {
  const int c = character & 0xFF;
  if (c < 0x20 || c == 0x7F) {
    if (c == 8) PlayMenuSound(MENU_SOUND_BACK);
    else if (c != 0 && c != 13 && !state) PlayMenuSound(MENU_SOUND_REFUSED);
    return;
  }
  if (code == ACT_FILE_NAME_CFG && std::strchr(k_FileNameRefused, c)) {
    PlayMenuSound(MENU_SOUND_REFUSED);
    return;
  }
  if (maximum > MAX_EDIT_LENGTH) maximum = MAX_EDIT_LENGTH;
  if (position < 0) position = 0;
  if (position >= maximum) {
    PlayMenuSound(MENU_SOUND_REFUSED);
    return;
  }
  buffer[position++] = static_cast<char>(c);
  buffer[position] = 0;
  PlayMenuSound(MENU_SOUND_OPEN);
}
