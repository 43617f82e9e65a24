/*
 * Ties each default text to the pointer that shows it through one table, so that setting or
 * resetting the texts is a walk over its rows.
 */
#include "KelBuiltInText.h"

namespace {

const char k_TooLow3dCardDefault[] =
    "Your 3D video card doesn't support the capabilities needed for the game.\nYou can try to start anyway, but it "
    "will probably not work.\nSo do you want to continue ?\n(Then if you can't see anything, just press 'escape' key)";
const char k_TooLow3dCardCaptionDefault[] = "Too low 3D Card";
const char k_ExceptionDefault[] = "The program met a non handled exception";
const char k_ExceptionCaptionDefault[] = "System error";
const char k_NoDisplayDefault[] = "Can't initialize display.\nTry to reset to the default values.";
const char k_NoDisplayCaptionDefault[] = "Display Init Error";

}  // namespace

// Initialised with constant addresses, so they are valid before any constructor runs, even for a
// crash during start-up.
const char* g_TooLow3dCardText = k_TooLow3dCardDefault;
const char* g_TooLow3dCardCaption = k_TooLow3dCardCaptionDefault;
const char* g_ExceptionText = k_ExceptionDefault;
const char* g_ExceptionCaption = k_ExceptionCaptionDefault;
const char* g_NoDisplayText = k_NoDisplayDefault;
const char* g_NoDisplayCaption = k_NoDisplayCaptionDefault;

// A row holds the pointer's address, not its value, so writing through m_Text changes what the
// message boxes show.
const SBuiltInText k_BuiltInTexts[NUM_BUILT_IN_TEXTS] = {
    {"TooLow3dCardT", &g_TooLow3dCardText, k_TooLow3dCardDefault},
    {"TooLow3dCardH", &g_TooLow3dCardCaption, k_TooLow3dCardCaptionDefault},
    {"ExceptionT", &g_ExceptionText, k_ExceptionDefault},
    {"ExceptionH", &g_ExceptionCaption, k_ExceptionCaptionDefault},
    {"NoDisp1", &g_NoDisplayText, k_NoDisplayDefault},
    {"NoDisp2", &g_NoDisplayCaption, k_NoDisplayCaptionDefault},
};

void ResetBuiltInTexts() {
  // Only repoints; whoever owns a translation has to free it.
  for (const SBuiltInText& text : k_BuiltInTexts) *text.m_Text = text.m_Default;
}
