// Folders, by the C runtime's names; paths as in io.h.
#pragma once

int _mkdir(const char* path);
int _rmdir(const char* path);
