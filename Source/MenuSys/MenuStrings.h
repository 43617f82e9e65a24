// The menu system's string store: one text buffer filled from the start and a
// table of the stored strings. Every text that must outlive the script parser
// is kept here; equal texts share one copy and a stored string never changes.
#pragma once

// The permanent, shared copy of text. A full store logs the error and refuses
// the text: the result is null, and the caller keeps what it had.
const char* InternString(const char* text);

void CreateStringStore(int maxStrings, int textSize);
void FreeStringStore();
int StoredStringCount();
// The offset of the last stored string in the buffer (0 when none).
int LastStringOffset();
