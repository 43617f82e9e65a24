// Interim body: the values owner replaces this file.
#include "MenuValues.h"

CKelIni::SEntry g_DummyEntry;
int g_ParamRead = 0;
char g_NumberBuffer[NUMBER_BUFFER_SIZE];

float CParam::GetNumber() { return 0.0f; }
int CParam::GetInt() { return 0; }
const char* CParam::GetString(int, CCfg*) { return ""; }
void CParam::Reset() {}
CCfg::CCfg() : m_Entry(&g_DummyEntry) {}
CParam* CCfg::GetParam(int) { return nullptr; }
float CCfg::GetNumber(int) { return 0.0f; }
void CCfg::SetNumber(float, int) {}
const char* CCfg::GetString(int, int) { return ""; }
void CCfg::SetString(const char*, int, int) {}
int CCfg::IsString(int) { return 0; }
void CCfg::ResolveEntry() {}
CParam* CCfg::AddParam() { return ::AddParam(this); }
void CCfg::Reset() {}
CCfg* NewCfg(int) { return nullptr; }
CParam* AddParam(CCfg*) { return nullptr; }
int IsSpareCfg(const CCfg*) { return 0; }
int IsSpareParam(const CParam*) { return 0; }
const char* ParseParam(CMenu*, const char* cursor, CCfg*, SMenuItem*, int) { return cursor; }
const char* ParseParamInto(CParam*, const char* cursor, CMenu*, SMenuItem*) { return cursor; }
float ParseParamOffset(char*, CMenu*, int* signPos) {
  if (signPos) *signPos = -1;
  return 0.0f;
}
void BindCfgToEntry(CMenu*, SMenuItem*, CCfg*, const char*) {}
void CreateValuePools(int, int) {}
void FreeValuePools() {}
int UsedCfgCount() { return 0; }
int UsedParamCount() { return 0; }
