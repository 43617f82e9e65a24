// Menu values: a CCfg is a value bound to one ini entry plus an ordered list
// of CParam parameters (a number, a text, a reference to a second entry, or an
// internal value of the menu manager, each with an offset added when read).
// Both come from fixed pools made by CMenuManagerSys::Init; nothing is given
// back before Release, so every pointer handed out stays valid. Each pool has
// one spare record past its limit: once the pool is full the spare is handed
// out, reset each time, and never bound or linked, so no two owners ever share
// a record.
#pragma once

#include "ChainedList.h"
#include "KelIni.h"

struct CMenu;
struct SMenuItem;
struct SMenuVariable;
class CCfg;

// CParam types (the low 20 bits of m_Type).
enum {
  PARAM_TEXT = 1,
  PARAM_NUMBER = 2,
  PARAM_INTEGER = 3,  // from a hexadecimal token
  PARAM_REFERENCE = 4,
  PARAM_INTERNAL_NUMBER = 5,
  PARAM_INTERNAL_STRING = 6,
  PARAM_TYPE_MASK = 0xfffff,
};

// CCfg condition kinds (the item conditions).
enum { CFG_VALUE = 0, CFG_SHOW_IF = 1, CFG_SELECTABLE_IF = 2 };

// CCfg flags.
enum {
  CFG_INLINE_FREE = 0x1,
  CFG_NOT = 0x4,
  CFG_OR = 0x8,
};

// Parameter indices: n >= 0 is parameter n.
const int PARAM_ENTRY = -1;   // the bound ini entry itself
const int PARAM_APPEND = -2;  // a new parameter at the end

const int CFG_INLINE_SIZE = 12;
const int MAX_PARAM_TOKEN = 127;
const int MAX_REFERENCE_TOKEN = 63;
const int NUMBER_BUFFER_SIZE = 64;
const int ROTATING_BUFFER_SIZE = 128;
const int NUM_ROTATING_BUFFERS = 8;

class CParam : public CChainedList {
 public:
  CParam() = default;
  ~CParam() override = default;

  float GetNumber();
  int GetInt();
  // pooled: the result is permanent (inline buffer of owner or string store);
  // else it may sit in a rotating buffer valid for the next seven calls.
  const char* GetString(int pooled, CCfg* owner);
  void Reset();  // type number, value 0, offset 0
  CParam* Next() { return static_cast<CParam*>(next); }

  union {
    float m_Number;      // PARAM_NUMBER, and the code of an internal value
    int m_Integer;       // PARAM_INTEGER
    const char* m_Text;  // PARAM_TEXT
    CCfg* m_Cfg;         // PARAM_REFERENCE
  } m_Value = {0.0f};
  int m_Type = PARAM_NUMBER;
  float m_Offset = 0.0f;
};

class CCfg : public CChainedList {
 public:
  CCfg();
  ~CCfg() override = default;

  CParam* GetParam(int n);
  float GetNumber(int n);
  void SetNumber(float value, int n);
  const char* GetString(int n, int pooled);
  void SetString(const char* text, int n, int pooled);
  int IsString(int n);
  // Re-binds a cfg that has a section or an entry variable; nothing otherwise.
  void ResolveEntry();
  // The next parameter of the pool appended to this cfg.
  CParam* AddParam();
  // Back to the state NewCfg hands out: dummy entry, no parameters.
  void Reset();
  CCfg* Next() { return static_cast<CCfg*>(next); }

  CKelIni::SEntry* m_Entry;
  SMenuVariable* m_SectionVariable = nullptr;
  SMenuVariable* m_EntryVariable = nullptr;
  CParam* m_FirstParam = nullptr;
  int m_ConditionKind = CFG_VALUE;
  char m_InlineText[CFG_INLINE_SIZE] = {};
  int m_Flags = CFG_INLINE_FREE;
  int m_NumParams = 0;
};

// The entry of a cfg bound to nothing: no key, no text, number 0, no section.
// Writes to it are dropped.
extern CKelIni::SEntry g_DummyEntry;

// Set by ParseParam: 1 when a parameter was read, 0 when none followed.
extern int g_ParamRead;

// The shared 64-byte "%g" buffer: a result in it is valid until the next call
// that prints into it.
extern char g_NumberBuffer[NUMBER_BUFFER_SIZE];

// The next cfg of the pool, bound to the dummy entry, with count parameters
// (number 0 each).
CCfg* NewCfg(int count);
// The next parameter of the pool, appended to cfg when cfg is given.
CParam* AddParam(CCfg* cfg);
// 1 for the spare records handed out once a pool is full.
int IsSpareCfg(const CCfg* cfg);
int IsSpareParam(const CParam* param);

// Parses one script token into parameter n of cfg (PARAM_APPEND appends);
// returns the cursor after it, or cursor itself when no parameter follows.
const char* ParseParam(CMenu* menu, const char* cursor, CCfg* cfg, SMenuItem* item, int n);
// Parses one token into param; returns the cursor after the token.
const char* ParseParamInto(CParam* param, const char* cursor, CMenu* menu, SMenuItem* item);
// The trailing offset of token. signPos null: the token is cut at the sign.
// Otherwise *signPos gets the sign's index (-1 for none) and the token stays.
float ParseParamOffset(char* token, CMenu* menu, int* signPos);
// Binds cfg to the ini entry named by a reference token ("\Section\Name" or
// "$variable").
void BindCfgToEntry(CMenu* menu, SMenuItem* item, CCfg* cfg, const char* token);

// Pools (made and freed by CMenuManagerSys).
void CreateValuePools(int maxCfg, int maxParam);
void FreeValuePools();
int UsedCfgCount();
int UsedParamCount();
// Record index of the pools' handed-out records (0 .. count - 1), else null:
// what a profile switch binds again to the new main ini.
CCfg* UsedCfg(int index);
CParam* UsedParam(int index);
