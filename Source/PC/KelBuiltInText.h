// The six texts the engine shows outside the menus (the weak-card question,
// the crash box, the display failure box). They start as the built-in English
// texts; loading a language points them at its translations, and freeing the
// language tables puts the defaults back, so they never dangle.
#pragma once

// The weak-card question and its title.
extern const char* g_TooLow3dCardText;
extern const char* g_TooLow3dCardCaption;
// The crash box's text and title.
extern const char* g_ExceptionText;
extern const char* g_ExceptionCaption;
// The display failure box's text and title.
extern const char* g_NoDisplayText;
extern const char* g_NoDisplayCaption;

// One built-in text: its text code in the language files, the global that
// shows it and its default.
struct SBuiltInText {
  const char* m_Code;
  const char** m_Text;
  const char* m_Default;
};
const int NUM_BUILT_IN_TEXTS = 6;
// In the order a language load sets them.
extern const SBuiltInText k_BuiltInTexts[NUM_BUILT_IN_TEXTS];

// Every built-in text back to its default.
void ResetBuiltInTexts();
