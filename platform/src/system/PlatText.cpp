// The clipboard's text and the global memory blocks it comes in.
#include "PlatformLocal.h"

#include <cstdlib>
#include <cstring>

#include <winbase.h>

namespace {

// Header in front of the caller's bytes: an HGLOBAL points at it, and GlobalLock returns the
// address just past it.
struct SGlobalBlock {
  SIZE_T m_Size;
  int m_Locks;
};

// Owned here: the next GetClipboardData or CloseClipboard frees it, so a caller copies the text
// before closing.
HGLOBAL s_ClipboardData = nullptr;  // what GetClipboardData last handed out
bool s_ClipboardOpen = false;

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  // One spare byte follows the requested ones; m_Size leaves it out.
  void* raw = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(SGlobalBlock) + bytes + 1)
                                      : std::malloc(sizeof(SGlobalBlock) + bytes + 1);
  if (!raw) return nullptr;
  SGlobalBlock* block = static_cast<SGlobalBlock*>(raw);
  block->m_Size = bytes;
  block->m_Locks = 0;
  return block;
}

// The lock count is not consulted, so pointers from GlobalLock die here even while locked.
HGLOBAL GlobalFree(HGLOBAL mem) {
  std::free(mem);
  return nullptr;
}

LPVOID GlobalLock(HGLOBAL mem) {
  if (!mem) return nullptr;
  SGlobalBlock* block = static_cast<SGlobalBlock*>(mem);
  ++block->m_Locks;
  return block + 1;
}

BOOL GlobalUnlock(HGLOBAL mem) {
  if (!mem) return FALSE;
  SGlobalBlock* block = static_cast<SGlobalBlock*>(mem);
  if (block->m_Locks > 0) --block->m_Locks;
  // TRUE means still locked: after two locks the first unlock gives TRUE, the second FALSE.
  return block->m_Locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL mem) { return mem ? static_cast<SGlobalBlock*>(mem)->m_Size : 0; }

BOOL OpenClipboard(HWND) {
  if (s_ClipboardOpen) return FALSE;
  // Checked before the flag is set, so a failed start leaves the clipboard closed and a later call
  // can try again.
  if (!PlatInitSdl(SDL_INIT_VIDEO)) return FALSE;
  s_ClipboardOpen = true;
  return TRUE;
}

BOOL CloseClipboard() {
  if (!s_ClipboardOpen) return FALSE;
  s_ClipboardOpen = false;
  if (s_ClipboardData) GlobalFree(s_ClipboardData);
  s_ClipboardData = nullptr;
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!s_ClipboardOpen) return FALSE;
  SDL_SetClipboardText("");
  return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_TEXT || !PlatInitSdl(SDL_INIT_VIDEO)) return FALSE;
  return SDL_HasClipboardText() ? TRUE : FALSE;
}

HANDLE GetClipboardData(UINT format) {
  if (!s_ClipboardOpen || format != CF_TEXT) return nullptr;
  char* utf8 = SDL_GetClipboardText();
  if (!utf8) return nullptr;
  const std::string text = PlatUtf8ToCp1252(utf8);
  SDL_free(utf8);
  if (s_ClipboardData) GlobalFree(s_ClipboardData);
  // The terminator is counted: "abc" gives a block whose GlobalSize is 4.
  s_ClipboardData = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (!s_ClipboardData) return nullptr;
  std::memcpy(GlobalLock(s_ClipboardData), text.c_str(), text.size() + 1);
  GlobalUnlock(s_ClipboardData);
  return s_ClipboardData;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!s_ClipboardOpen || format != CF_TEXT || !data) return nullptr;
  const char* text = static_cast<const char*>(GlobalLock(data));
  const std::string utf8 = PlatCp1252ToUtf8(text ? text : "");
  GlobalUnlock(data);
  // On failure the block is not freed and stays the caller's.
  if (SDL_SetClipboardText(utf8.c_str()) != 0) return nullptr;
  // The text was already copied to SDL, so the returned handle only signals success and must not
  // be locked or freed again.
  GlobalFree(data);  // the clipboard owns it now
  return data;
}
