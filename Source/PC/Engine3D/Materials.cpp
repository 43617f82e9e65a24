// Interim body: the materials replace this file.
#include "Materials.h"

CMatLib* g_MatLib = nullptr;

CMatTex::~CMatTex() {}
void CMatTex::TakeTexInfos(CKelBitmapX8*, CMatTex*) {}
CMatLib::CMatLib() {}
CMatLib::~CMatLib() {}
void CMatLib::Append(CMatTex*) {}
CMatTex* ReadMaterial(S3dsStream*, long long, int) { return nullptr; }
CMatTex* FindMaterial(CMatLib*, const char*) { return nullptr; }
void LoadMaterialTextures(CMatLib*) {}
void ComputeMappingSize(CMatTex*) {}
