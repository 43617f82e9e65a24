// Stand-in body of the display's dynamic 2D buffers until 2D drawing stands.
// The 2D drawing code replaces this file: CreateDynamicBuffers then creates
// the dynamic vertex and index buffers that 2D drawing fills each frame (a
// buffer that fails sets DISPSTATUS_NO_BUFFER and 2D drawing goes on without
// it), and ReleaseDynamicBuffers gives them back. CreateDevice and ResetDevice
// create them, ResetDevice (before the reset) and ReleaseAll release them.
#include "Dispx8.h"

int CDispX8::CreateDynamicBuffers() { return DISPSTATUS_OK; }

void CDispX8::ReleaseDynamicBuffers() {}
