// Interim body: the 3DS reader replaces this file.
#include "Object.h"

C3dsObj::C3dsObj() {}
C3dsObj::C3dsObj(const char* fileName) { InitObject(fileName); }
C3dsObj::C3dsObj(S3dsStream*, long long, int) {}
C3dsObj::~C3dsObj() { FreeGeometry(); }
int C3dsObj::InitObject(const char*) { return m_Warnings; }
int C3dsObj::InitFromMemory(const BYTE*, size_t, const char*) { return m_Warnings; }
void C3dsObj::FreeGeometry() {}
C3dsObj* FindTopObject(C3dsObj* obj) { return obj; }
C3dsObj* FindObjectByName(C3dsObj*, const char*) { return nullptr; }
int MarkUsedMaterials(C3dsObj*, int, int) { return 0; }
void RemapFaceTexCoords(C3dsObj*, int) {}
bool ReadU16(S3dsStream*, long long, WORD*) { return false; }
bool ReadU8(S3dsStream*, long long, BYTE*) { return false; }
bool ReadU32(S3dsStream*, long long, DWORD*) { return false; }
bool ReadFloat(S3dsStream*, long long, float*) { return false; }
bool ReadString(S3dsStream*, long long, char*, int) { return false; }
