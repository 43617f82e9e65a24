// Menu values. The pools are handed out in order and never given back; the
// spare record past each limit keeps a full pool from handing one record to
// two owners (a second owner would rebind the first one's setting). Writes to
// the dummy entry are dropped, so a value that could not be bound never
// changes a setting. Numbers are floats; conversions to integers saturate
// (NaN gives 0), while hexadecimal tokens keep their 32-bit pattern.
#include "MenuValues.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GameSys.h"
#include "KelToken.h"
#include "KelMath.h"
#include "Mot3dInit.h"
#include "MenuItem.h"
#include "MenuScript.h"
#include "MenuStack.h"
#include "MenuStrings.h"
#include "MenuSys.h"
#include "MenuSysLocal.h"
#include "MenuVariables.h"

// Turns script tokens into typed parameters and later reads or writes them as numbers, integers or
// text. ParseParam classifies a token and fills a CParam in a CCfg's chain; a backslash path or a
// run-time variable becomes a further CCfg the parameter refers to, so a read goes from parameter
// to CCfg to ini entry. Where a path holds variables, ResolveEntry looks the entry up again before
// such a read. Until CreateValuePools has run, requests for new records get a shared fallback.
// Number texts may come from shared buffers and last only until those are reused.
CKelIni::SEntry g_DummyEntry;
// Set to 1 by ParseParam once it has taken a token, and 0 when it stopped at the end or at a '!'
// token.
int g_ParamRead = 0;
// One buffer for all callers: the next number formatted here overwrites the text, so a result
// pointing at it must be used or copied at once.
char g_NumberBuffer[NUMBER_BUFFER_SIZE];

namespace {

// The limits leave out the spare, so index m_MaxCfg or m_MaxParam is the spare itself. The used
// counts only grow, up to the limits, until FreeValuePools clears them.
struct SValuePools {
  CCfg* m_Cfgs = nullptr;  // m_MaxCfg + 1 records, the last one spare
  CParam* m_Params = nullptr;
  int m_MaxCfg = 0;
  int m_MaxParam = 0;
  int m_UsedCfg = 0;
  int m_UsedParam = 0;
};

SValuePools s_Pools;
// Stand for the spare records while no pools exist.
CCfg s_FallbackCfg;
CParam s_FallbackParam;

// Text for unpooled numbers. A caller can hold several results at once; each is overwritten after
// NUM_ROTATING_BUFFERS further requests.
char s_RotatingBuffers[NUM_ROTATING_BUFFERS][ROTATING_BUFFER_SIZE];
int s_NextRotatingBuffer = 0;

CCfg* SpareCfg() { return s_Pools.m_Cfgs ? &s_Pools.m_Cfgs[s_Pools.m_MaxCfg] : &s_FallbackCfg; }
CParam* SpareParam() { return s_Pools.m_Params ? &s_Pools.m_Params[s_Pools.m_MaxParam] : &s_FallbackParam; }

float TextNumber(const char* text) { return static_cast<float>(IniStrtod(text)); }

// A hexadecimal token's 32-bit pattern (automatic base, saturating at 32 bits).
int ReadIntegerToken(const char* token) {
  const unsigned long long value = std::strtoull(token, nullptr, 0);
  // Colours need the full 32 bits: 0xFF00FF00 is 4278255360, beyond a signed int, and its copied
  // bits read as -16711936. A float would lose the low digits.
  const unsigned int bits = value > 0xffffffffull ? 0xffffffffu : static_cast<unsigned int>(value);
  int pattern;
  std::memcpy(&pattern, &bits, sizeof pattern);
  return pattern;
}

// "1e-5", "2.5e+3", "-12": the whole token is one number, so its signs are not
// offsets.
bool ReadsWholeAsNumber(const char* token) {
  const char* p = token;
  // from_chars accepts no leading '+', so the sign is skipped by hand.
  if (*p == '-' || *p == '+') ++p;
  if (!*p) return false;
  const char* end = p + std::strlen(p);
  double value = 0.0;
  std::from_chars_result result;
  // from_chars takes hexadecimal digits without their "0x", so the prefix is skipped too; a bare
  // "0x" is no number.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    if (!p[2]) return false;
    result = std::from_chars(p + 2, end, value, std::chars_format::hex);
  } else {
    result = std::from_chars(p, end, value, std::chars_format::general);
  }
  // A number out of range still counts as one. "1e-5+2" does not: reading stops at the second
  // sign, before the end, and the "+2" is left to be an offset.
  return result.ec != std::errc::invalid_argument && result.ptr == end;
}

const char* FormatNumber(char* buffer, int size, double value) {
  std::snprintf(buffer, static_cast<size_t>(size), "%g", value);
  return buffer;
}

char* NextRotatingBuffer() {
  char* buffer = s_RotatingBuffers[s_NextRotatingBuffer];
  s_NextRotatingBuffer = (s_NextRotatingBuffer + 1) % NUM_ROTATING_BUFFERS;
  return buffer;
}

// The text of a variable as a section or key name: a run-time variable's own
// entry text, else its text; null when empty.
const char* VariableText(const SMenuVariable* variable) {
  const char* text = variable->m_Entry.m_Value ? variable->m_Entry.m_Value : variable->m_Text;
  return text && *text ? text : nullptr;
}

// Told by address, not by name: only records inside the g_RtVariables array qualify.
bool IsRtVariable(const SMenuVariable* variable) {
  return variable >= g_RtVariables && variable < g_RtVariables + MAX_RT_VARIABLES;
}

// The run-time variable whose own entry is entry, else null.
SMenuVariable* RtVariableOfEntry(const CKelIni::SEntry* entry) {
  for (int i = 0; i < MAX_RT_VARIABLES; ++i)
    if (&g_RtVariables[i].m_Entry == entry) return &g_RtVariables[i];
  return nullptr;
}

const char* MenuName(CMenu* menu) { return menu ? menu->m_Name : CurrentMenuName(); }
int ItemNumberOf(CMenu* menu, SMenuItem* item) { return item ? ItemNumber(menu, item) : 0; }
const char* ItemName(SMenuItem* item) { return item ? item->m_Graphics.m_Name : ""; }

void WarnUnknownVariable(const char* name, CMenu* menu, SMenuItem* item) {
  std::printf("Warning: unknow Variable '%s' in Item '%s/%d/%s'\n", name, MenuName(menu), ItemNumberOf(menu, item),
              ItemName(item));
}

// The permanent copy of text for owner: its inline buffer when that is free
// and the text fits, else the string store; null when the store refuses it.
const char* MakePermanent(CCfg* owner, const char* text) {
  // The strict comparison leaves room for the terminator. The flag is cleared on first use, so the
  // buffer serves one text until the next Reset and later texts go to the string store.
  if (owner && (owner->m_Flags & CFG_INLINE_FREE) && std::strlen(text) < static_cast<size_t>(CFG_INLINE_SIZE)) {
    std::memcpy(owner->m_InlineText, text, std::strlen(text) + 1);
    owner->m_Flags &= ~CFG_INLINE_FREE;
    return owner->m_InlineText;
  }
  return InternString(text);
}

// Binds cfg to the entry of section/key, both made permanent; a name the
// store refuses leaves cfg on the dummy entry.
void BindToNames(CCfg* cfg, const char* section, const char* key) {
  if (!section || !*section) section = "Intern";
  if (!key || !*key) key = "Bug";
  const char* permanentSection = InternString(section);
  const char* permanentKey = permanentSection ? InternString(key) : nullptr;
  CKelIni::SEntry* entry = nullptr;
  if (permanentKey) entry = GetOrCreateIniEntry(permanentKey, permanentSection, 0.0);
  cfg->m_Entry = entry ? entry : &g_DummyEntry;
}

// A text the full store refused: the value it belongs to lets go of its
// entry, so that what it would write (the parameter's 0) changes no setting.
const char* RefuseText(CCfg* cfg, const char* after) {
  if (!IsSpareCfg(cfg)) {
    cfg->m_Entry = &g_DummyEntry;
    cfg->m_SectionVariable = cfg->m_EntryVariable = nullptr;
  }
  return after;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pools

void CreateValuePools(int maxCfg, int maxParam) {
  // Building the pools again deletes the old ones, so no CCfg or CParam pointer from before may be
  // kept.
  FreeValuePools();
  if (maxCfg < 0) maxCfg = 0;
  if (maxParam < 0) maxParam = 0;
  // The extra record is the spare; with a limit of 0 it is the only one.
  s_Pools.m_Cfgs = new CCfg[maxCfg + 1];
  s_Pools.m_Params = new CParam[maxParam + 1];
  s_Pools.m_MaxCfg = maxCfg;
  s_Pools.m_MaxParam = maxParam;
}

void FreeValuePools() {
  // A value's inline text may be the text of a main-ini entry.
  if (g_MainIni && s_Pools.m_Cfgs) g_MainIni->KeepTexts(s_Pools.m_Cfgs, s_Pools.m_Cfgs + s_Pools.m_MaxCfg + 1);
  // Must follow KeepTexts, which needs the inline buffers still readable.
  delete[] s_Pools.m_Cfgs;
  delete[] s_Pools.m_Params;
  // Zero limits make NewCfg and AddParam hand out the fallback records from here on.
  s_Pools = SValuePools();
  s_FallbackCfg.Reset();
  s_FallbackParam.Reset();
}

int UsedCfgCount() { return s_Pools.m_UsedCfg; }
int UsedParamCount() { return s_Pools.m_UsedParam; }
// The used count stops at the limit, so a walk over the used records never meets the spare.
CCfg* UsedCfg(int index) {
  return s_Pools.m_Cfgs && index >= 0 && index < s_Pools.m_UsedCfg ? &s_Pools.m_Cfgs[index] : nullptr;
}
CParam* UsedParam(int index) {
  return s_Pools.m_Params && index >= 0 && index < s_Pools.m_UsedParam ? &s_Pools.m_Params[index] : nullptr;
}
// Checks the fallback as well, since one handed out before the pools existed stays a spare
// afterwards.
int IsSpareCfg(const CCfg* cfg) { return cfg && (cfg == SpareCfg() || cfg == &s_FallbackCfg); }
int IsSpareParam(const CParam* param) { return param && (param == SpareParam() || param == &s_FallbackParam); }

CCfg* NewCfg(int count) {
  if (s_Pools.m_UsedCfg >= s_Pools.m_MaxCfg) {
    std::printf("Warning: too much Cfg (<Ini>) for all menus ! (Max = %d)\n", s_Pools.m_MaxCfg);
    // Resetting the spare wipes what its previous user put there; its content must not be relied
    // on after another request.
    CCfg* spare = SpareCfg();
    spare->Reset();
    return spare;
  }
  CCfg* cfg = &s_Pools.m_Cfgs[s_Pools.m_UsedCfg++];
  cfg->Reset();
  // When parameters run out the record keeps those it got, so m_NumParams can end below count and
  // GetParam gives null for the rest.
  for (int i = 0; i < count; ++i)
    if (IsSpareParam(cfg->AddParam())) break;
  return cfg;
}

CParam* AddParam(CCfg* cfg) {
  // The spare cfg takes no parameters: they would be lost at its next reset.
  if (IsSpareCfg(cfg)) {
    CParam* spare = SpareParam();
    spare->Reset();
    return spare;
  }
  if (s_Pools.m_UsedParam >= s_Pools.m_MaxParam) {
    std::printf("Warning: too much Param for all Cfg (<Ini>) ! (Max = %d)\n", s_Pools.m_MaxParam);
    CParam* spare = SpareParam();
    spare->Reset();
    return spare;
  }
  CParam* param = &s_Pools.m_Params[s_Pools.m_UsedParam++];
  param->Reset();
  // Without a cfg the parameter comes from the pool unlinked, and the caller alone holds it.
  if (cfg) {
    if (cfg->m_FirstParam) param->AppendTo(cfg->m_FirstParam);
    else cfg->m_FirstParam = param;
    // Kept in step with the chain: GetParam and the string functions check their index against
    // this count.
    ++cfg->m_NumParams;
  }
  return param;
}

// ---------------------------------------------------------------------------
// CParam

void CParam::Reset() {
  m_Value.m_Text = nullptr;  // clears the whole pointer-sized value
  m_Value.m_Number = 0.0f;
  m_Type = PARAM_NUMBER;
  m_Offset = 0.0f;
}

// The offset is added whatever the type: the text "12" with offset 3 reads as 15. An internal
// string has no number of its own, so only the offset is left.
float CParam::GetNumber() {
  float value = 0.0f;
  switch (m_Type & PARAM_TYPE_MASK) {
    case PARAM_TEXT: value = m_Value.m_Text ? TextNumber(m_Value.m_Text) : 0.0f; break;
    case PARAM_NUMBER: value = m_Value.m_Number; break;
    case PARAM_INTEGER: value = static_cast<float>(m_Value.m_Integer); break;
    case PARAM_REFERENCE:
      if (m_Value.m_Cfg) {
        // Done before reading, because the variables naming the section or key may have changed
        // since the last read.
        m_Value.m_Cfg->ResolveEntry();
        value = m_Value.m_Cfg->GetNumber(PARAM_ENTRY);
      }
      break;
    case PARAM_INTERNAL_NUMBER:
      // The internal value's code is kept as a float in m_Number and converted back here.
      if (g_MenuManager) value = g_MenuManager->GetInternalNumber(SaturatedInt(m_Value.m_Number), this);
      break;
    default: break;
  }
  return value + m_Offset;
}

// Does not go through GetNumber, whose float would round large integers. The value is converted to
// an integer on its own before the offset is added.
int CParam::GetInt() {
  int value = 0;
  switch (m_Type & PARAM_TYPE_MASK) {
    case PARAM_TEXT: value = m_Value.m_Text ? SaturatedInt(IniStrtod(m_Value.m_Text)) : 0; break;
    case PARAM_NUMBER: value = SaturatedInt(m_Value.m_Number); break;
    case PARAM_INTEGER: value = m_Value.m_Integer; break;
    case PARAM_REFERENCE:
      if (m_Value.m_Cfg) {
        m_Value.m_Cfg->ResolveEntry();
        value = SaturatedInt(m_Value.m_Cfg->GetNumber(PARAM_ENTRY));
      }
      break;
    case PARAM_INTERNAL_NUMBER:
      if (g_MenuManager) value = SaturatedInt(g_MenuManager->GetInternalNumber(SaturatedInt(m_Value.m_Number), this));
      break;
    default: break;
  }
  if (m_Offset == 0.0f) return value;
  // Added in double so that it cannot overflow: 2147483647 with offset 1 saturates instead of
  // wrapping.
  return SaturatedInt(static_cast<double>(value) + static_cast<double>(m_Offset));
}

// Non-zero pooled asks for text that lasts; owner is the CCfg whose inline buffer may hold it. A
// null text after the switch means the value is a number still to be formatted.
const char* CParam::GetString(int pooled, CCfg* owner) {
  const char* text = nullptr;
  switch (m_Type & PARAM_TYPE_MASK) {
    case PARAM_TEXT: {
      text = m_Value.m_Text ? m_Value.m_Text : "";
      const char* second = text[0] == '$' ? std::strchr(text + 1, '$') : nullptr;
      if (!second) break;
      // "$Level$1": the prefix, then the variable's value with its own offset
      // and this parameter's.
      char name[MAX_PARAM_TOKEN + 1];
      // Copied because ParseParamOffset cuts its token in place, and the stored text must stay
      // whole for the next read.
      std::snprintf(name, sizeof name, "%s", second);
      const float offset = ParseParamOffset(name, g_MenuSys.m_CurrentMenu, nullptr);
      const SMenuVariable* variable = FindVariable(name);
      const double value =
          static_cast<double>(variable ? GetVariableNumber(variable) : 0.0f) + static_cast<double>(offset + m_Offset);
      // Less one for the leading '$'. In "$Level$1" the second '$' is at 6, so the prefix has 5
      // characters; with the variable at 3 the result is "Level3", and a parameter offset of 2
      // makes it "Level5".
      const int prefixLength = static_cast<int>(second - text) - 1;
      if (SMenuVariable* target = owner ? RtVariableOfEntry(owner->m_Entry) : nullptr) {
        // Formatted aside first: the prefix may be this very variable's text.
        char composed[MAX_VARIABLE_TEXT + 1];
        std::snprintf(composed, sizeof composed, "%.*s%g", prefixLength, text + 1, value);
        std::memcpy(target->m_Text, composed, sizeof composed);
        // The composed text also becomes the variable's current value. Nothing goes into the
        // string store, so repeated calls do not fill it.
        target->m_Entry.m_Value = target->m_Text;
        return target->m_Text;
      }
      std::snprintf(g_NumberBuffer, sizeof g_NumberBuffer, "%.*s%g", prefixLength, text + 1, value);
      if (pooled)
        if (const char* permanent = InternString(g_NumberBuffer)) return permanent;
      return g_NumberBuffer;
    }
    case PARAM_REFERENCE:
      if (m_Value.m_Cfg) {
        m_Value.m_Cfg->ResolveEntry();
        // With an offset the text is only a step towards a number, so it is not made permanent. An
        // entry without text leaves text null and is formatted as a number below.
        if (m_Value.m_Cfg->m_Entry->m_Value) text = m_Value.m_Cfg->GetString(PARAM_ENTRY, pooled && m_Offset == 0.0f);
      }
      break;
    case PARAM_INTERNAL_STRING:
      text = g_MenuManager ? g_MenuManager->GetInternalString(SaturatedInt(m_Value.m_Number), this) : "";
      if (!text) text = "";
      break;
    default: break;
  }
  if (text && m_Offset == 0.0f) return text;
  // GetNumber has already added m_Offset, so it is added by hand only to a number read from text.
  const double number = text ? IniStrtod(text) + static_cast<double>(m_Offset) : static_cast<double>(GetNumber());
  if (!pooled) return FormatNumber(NextRotatingBuffer(), ROTATING_BUFFER_SIZE, number);
  FormatNumber(g_NumberBuffer, NUMBER_BUFFER_SIZE, number);
  // Tries the owner's inline buffer, then the string store. If both refuse, the caller gets the
  // shared buffer, which does not last.
  if (const char* permanent = MakePermanent(owner, g_NumberBuffer)) return permanent;
  return g_NumberBuffer;
}

// ---------------------------------------------------------------------------
// CCfg

CCfg::CCfg() : m_Entry(&g_DummyEntry) {}

// Lets go of the parameter chain without returning its records to the pool, and blanks the inline
// buffer, so texts that pointed into it become empty.
void CCfg::Reset() {
  m_Entry = &g_DummyEntry;
  m_SectionVariable = nullptr;
  m_EntryVariable = nullptr;
  m_FirstParam = nullptr;
  m_ConditionKind = CFG_VALUE;
  std::memset(m_InlineText, 0, sizeof m_InlineText);
  m_Flags = CFG_INLINE_FREE;
  m_NumParams = 0;
}

CParam* CCfg::AddParam() { return ::AddParam(this); }

CParam* CCfg::GetParam(int n) {
  // Has a side effect: each such call takes a new parameter, or the spare when the pool is full.
  if (n == PARAM_APPEND) return AddParam();
  if (n < 0 || n >= m_NumParams) return nullptr;
  CParam* param = m_FirstParam;
  for (int i = 0; i < n && param; ++i) param = param->Next();
  return param;
}

// Reads the entry as bound now. When its names come from variables, ResolveEntry must be called
// first, as CParam does.
float CCfg::GetNumber(int n) {
  if (n == PARAM_ENTRY) return static_cast<float>(m_Entry->GetDouble());
  CParam* param = GetParam(n);
  return param ? param->GetNumber() : 0.0f;
}

void CCfg::SetNumber(float value, int n) {
  if (n == PARAM_ENTRY) {
    if (m_Entry == &g_DummyEntry) return;
    m_Entry->m_Number = value;
    // GetString and IsString look at the text first, so an old text left here would hide the new
    // number.
    m_Entry->m_Value = nullptr;
    // An entry without a section belongs to a menu variable, which has to be told of the change.
    if (!m_Entry->m_Section) SetMenuVariable(m_Entry, nullptr, value);
    return;
  }
  CParam* param = GetParam(n);
  if (!param) return;
  // Turns the parameter into a plain number. If it referred to an entry, the link is dropped and
  // the entry is not written. The whole pointer is cleared first because the number shares its
  // storage.
  param->m_Value.m_Text = nullptr;
  param->m_Value.m_Number = value;
  param->m_Type = PARAM_NUMBER;
  param->m_Offset = 0.0f;
}

const char* CCfg::GetString(int n, int pooled) {
  if (n == PARAM_ENTRY) {
    const char* text = m_Entry->m_Value;
    if (!text) text = FormatNumber(g_NumberBuffer, NUMBER_BUFFER_SIZE, m_Entry->m_Number);
    // A section-less entry is a variable's, whose text changes in place.
    if (pooled && !m_Entry->m_Section)
      if (const char* permanent = InternString(text)) return permanent;
    return text;
  }
  // Rejects PARAM_APPEND too, so reading text never adds a parameter.
  if (n < 0 || n >= m_NumParams) return "";
  CParam* param = GetParam(n);
  return param ? param->GetString(pooled, this) : "";
}

void CCfg::SetString(const char* text, int n, int pooled) {
  if (!text) text = "";
  // PARAM_APPEND passes and adds a parameter below; anything lower is refused.
  if (n < PARAM_APPEND || (n == PARAM_ENTRY && m_Entry == &g_DummyEntry)) return;
  if (n >= 0 && n >= m_NumParams) return;
  if (pooled) {
    text = MakePermanent(this, text);
    // A refused text leaves the old value in place. Without pooled only the pointer is stored, so
    // the caller must keep the text alive.
    if (!text) return;
  }
  if (n == PARAM_ENTRY) {
    m_Entry->m_Value = text;
    if (!m_Entry->m_Section) SetMenuVariable(m_Entry, text, TextNumber(text));
    return;
  }
  CParam* param = GetParam(n);
  if (!param) return;
  param->m_Value.m_Text = text;
  param->m_Type = PARAM_TEXT;
}

// Tells how the value is held, not how it looks: an entry whose text is "12" is a string. For a
// reference the entry's present state decides, so the answer can change between calls.
int CCfg::IsString(int n) {
  if (n == PARAM_ENTRY) return m_Entry->m_Value ? 1 : 0;
  CParam* param = GetParam(n);
  if (!param) return 0;
  switch (param->m_Type & PARAM_TYPE_MASK) {
    case PARAM_TEXT:
    case PARAM_INTERNAL_STRING: return 1;
    case PARAM_REFERENCE:
      if (!param->m_Value.m_Cfg) return 0;
      param->m_Value.m_Cfg->ResolveEntry();
      return param->m_Value.m_Cfg->m_Entry->m_Value ? 1 : 0;
    default: return 0;
  }
}

void CCfg::ResolveEntry() {
  // Names fixed in the script need no second lookup.
  if (!m_SectionVariable && !m_EntryVariable) return;
  if (IsSpareCfg(this)) return;
  // The half without a variable keeps the name of the current entry: with "\Players\$Name" only
  // the key is read again, and a change from "A" to "B" binds to the entry "B" of "Players".
  const char* section =
      m_SectionVariable ? VariableText(m_SectionVariable) : (m_Entry->m_Section ? m_Entry->m_Section->m_Name : nullptr);
  const char* key = m_EntryVariable ? VariableText(m_EntryVariable) : m_Entry->m_Key;
  // The same defaults as in BindToNames, put in before the comparison so that an entry already
  // bound to them is recognised.
  if (!section || !*section) section = "Intern";
  if (!key || !*key) key = "Bug";
  // Still the same names: no lookup, no string store search.
  if (m_Entry != &g_DummyEntry && m_Entry->m_Section && m_Entry->m_Section->m_Name && m_Entry->m_Key &&
      std::strcmp(m_Entry->m_Section->m_Name, section) == 0 && std::strcmp(m_Entry->m_Key, key) == 0)
    return;
  BindToNames(this, section, key);
}

// ---------------------------------------------------------------------------
// Script tokens

float ParseParamOffset(char* token, CMenu* menu, int* signPos) {
  (void)menu;
  // With signPos the token is left whole and the sign's place reported, -1 for none; without it
  // the token is cut at the sign. "Speed+5" gives 5 and leaves "Speed".
  if (signPos) *signPos = -1;
  if (!token) return 0.0f;
  const int length = static_cast<int>(std::strlen(token));
  if (length <= 1 || ReadsWholeAsNumber(token)) return 0.0f;
  int at = -1;
  // Goes from the right and stops before index 0, so the last sign counts and a leading one
  // belongs to the name: "a+1+2" gives 2 and leaves "a+1".
  for (int i = length - 1; i >= 1; --i) {
    // A '-' right after a '+' is the offset's own sign: "x+-3" is cut at the '+' and gives -3.
    if (token[i] == '+' || (token[i] == '-' && token[i - 1] != '+')) {
      at = i;
      break;
    }
  }
  if (at < 0) return 0.0f;
  const char sign = token[at];
  // A '-' stays in the text so that the number is read as negative; a variable is looked up
  // without it and negated by hand.
  const char* offsetText = sign == '+' ? token + at + 1 : token + at;
  float offset;
  if (const SMenuVariable* variable = FindVariable(token + at + 1)) {
    offset = GetVariableNumber(variable);
    if (sign == '-') offset = -offset;
  } else {
    offset = TextNumber(offsetText);
    // A tail that reads as 0 without starting with '0' is part of a name, so a hyphenated word
    // stays whole.
    if (offset == 0.0f && offsetText[0] != '0') return 0.0f;
  }
  if (signPos) *signPos = at;
  else token[at] = 0;
  return offset;
}

void BindCfgToEntry(CMenu* menu, SMenuItem* item, CCfg* cfg, const char* token) {
  if (!cfg) return;
  // Read again as a token of its own: a longer one is cut, with the reader's warning.
  char name[MAX_REFERENCE_TOKEN + 1];
  ReadToken(token ? token : "", name, sizeof name);
  // Cleared before any check, so after a warning no old variable can rebind cfg. Its entry is then
  // unchanged, the dummy for a fresh record.
  cfg->m_SectionVariable = nullptr;
  cfg->m_EntryVariable = nullptr;
  if (!name[0]) {
    std::printf("warning: no Section specified after Action in Item '%s/%d/%s'\n", MenuName(menu),
                ItemNumberOf(menu, item), ItemName(item));
    return;
  }
  if (name[0] == '$') {
    SMenuVariable* variable = FindVariable(name);
    if (!variable || !IsRtVariable(variable)) {
      WarnUnknownVariable(name, menu, item);
      // An unknown or non-run-time variable falls back to the first run-time one, so cfg still
      // gets an entry.
      variable = &g_RtVariables[0];
    }
    if (!IsSpareCfg(cfg)) cfg->m_Entry = &variable->m_Entry;
    return;
  }
  if (name[0] != '\\') {
    std::printf("warning: bad format for /Section/Name => '%s' in Item '%s/%d/%s'\n", name, MenuName(menu),
                ItemNumberOf(menu, item), ItemName(item));
    return;
  }
  // Splits at the first backslash after the leading one: "\A\B\C" gives section "A" and key "B\C".
  char* split = std::strchr(name + 1, '\\');
  if (!split) {
    std::printf("warning: no Name specified after '%s' in Item '%s/%d/%s'\n", name, MenuName(menu),
                ItemNumberOf(menu, item), ItemName(item));
    return;
  }
  *split = 0;
  const char* section = name + 1;
  const char* key = split + 1;
  SMenuVariable* sectionVariable = nullptr;
  SMenuVariable* entryVariable = nullptr;
  if (section[0] == '$') {
    sectionVariable = FindVariable(section);
    // An unknown variable stays null, and its name, '$' included, then serves as the literal
    // section name; the key is treated alike.
    if (!sectionVariable) WarnUnknownVariable(section, menu, item);
  }
  if (key[0] == '$') {
    entryVariable = FindVariable(key);
    if (!entryVariable) WarnUnknownVariable(key, menu, item);
  }
  if (IsSpareCfg(cfg)) return;
  // Remembered besides the binding, so that ResolveEntry can follow the variables later.
  cfg->m_SectionVariable = sectionVariable;
  cfg->m_EntryVariable = entryVariable;
  BindToNames(cfg, sectionVariable ? VariableText(sectionVariable) : section,
              entryVariable ? VariableText(entryVariable) : key);
}

// Returns the place after the token, or cursor itself when none was taken. A negative n appends a
// parameter; otherwise parameter n is filled.
const char* ParseParam(CMenu* menu, const char* cursor, CCfg* cfg, SMenuItem* item, int n) {
  g_ParamRead = 0;
  if (!cursor || !cfg) return cursor;
  char token[MAX_PARAM_TOKEN + 1];
  // Noted before reading: an empty quoted text is a valid parameter, while an empty unquoted token
  // means there is none. Quoted text also keeps its signs, with no offset taken off.
  const bool quoted = *SkipBlanks(cursor) == '"';
  const char* after = ReadToken(cursor, token, sizeof token);
  if ((!token[0] && !quoted) || token[0] == '!') return cursor;
  g_ParamRead = 1;

  CParam* param = nullptr;
  // Parameters missing before n are created as the number 0. The break prevents an endless loop
  // when the pool is full.
  if (n >= 0) {
    while (cfg->m_NumParams <= n)
      if (IsSpareParam(cfg->AddParam())) break;
    param = cfg->GetParam(n);
  } else {
    param = cfg->AddParam();
  }
  // No record for it: the token is read into the spare, which nothing keeps.
  if (!param) {
    param = SpareParam();
    param->Reset();
  }

  // Taken off first, so that the tests below see the bare token: "\Sound\Volume+10" becomes a
  // reference to the entry with offset 10.
  const float offset = quoted ? 0.0f : ParseParamOffset(token, menu, nullptr);
  if (token[0] == '\\') {
    CCfg* reference = NewCfg(0);
    BindCfgToEntry(menu, item, reference, token);
    param->m_Value.m_Cfg = reference;
    param->m_Type = PARAM_REFERENCE;
    param->m_Offset = offset;
    return after;
  }
  if (token[0] == '#') {
    // Set before the call, since FindInternalValue receives the parameter and fills in its code
    // and type.
    param->m_Offset = offset;
    if (g_MenuManager && g_MenuManager->FindInternalValue(token + 1, param)) return after;
    std::printf("Warning: '%s' is not an known internal value!\n", token + 1);
    param->m_Value.m_Text = nullptr;
    param->m_Value.m_Number = 0.0f;
    param->m_Type = PARAM_NUMBER;
    return after;
  }
  // Used for a variable holding a plain number: "-Speed" with Speed at 4 stores -4.
  const float sign = token[0] == '-' ? -1.0f : 1.0f;
  const char* name = token[0] == '-' ? token + 1 : token;
  if (const SMenuVariable* variable = name[0] ? FindVariable(name) : nullptr) {
    // A run-time variable is referred to, so later reads see its current value; other variables
    // are copied as they are now.
    if (IsRtVariable(variable)) {
      CCfg* reference = NewCfg(0);
      if (!IsSpareCfg(reference)) reference->m_Entry = const_cast<CKelIni::SEntry*>(&variable->m_Entry);
      param->m_Value.m_Cfg = reference;
      param->m_Type = PARAM_REFERENCE;
    } else if (variable->m_Text[0]) {
      const char* text = MakePermanent(cfg, variable->m_Text);
      if (!text) return RefuseText(cfg, after);
      param->m_Value.m_Text = text;
      param->m_Type = PARAM_TEXT;
    } else {
      param->m_Value.m_Text = nullptr;
      param->m_Value.m_Number = variable->m_Number * sign;
      param->m_Type = PARAM_NUMBER;
    }
    param->m_Offset = offset;
    return after;
  }
  // A negative number such as "-12" does not pass this test; unless it names a variable it is
  // stored as text, and GetNumber converts it on reading.
  if (token[0] >= '0' && token[0] <= '9') {
    param->m_Value.m_Text = nullptr;
    if (token[1] == 'x' || token[1] == 'X') {
      // Kept as an integer so that GetInt returns the exact bits.
      param->m_Value.m_Integer = ReadIntegerToken(token);
      param->m_Type = PARAM_INTEGER;
    } else {
      param->m_Value.m_Number = TextNumber(token);
      param->m_Type = PARAM_NUMBER;
    }
    param->m_Offset = offset;
    return after;
  }
  // Whatever matched nothing above is plain text. It is made permanent because token ends with
  // this call.
  const char* text = MakePermanent(cfg, token);
  if (!text) return RefuseText(cfg, after);
  param->m_Value.m_Text = text;
  param->m_Type = PARAM_TEXT;
  param->m_Offset = offset;
  return after;
}

// Lends an existing parameter to ParseParam as parameter 0 of a temporary CCfg. If no token is
// read, the parameter keeps its former value.
const char* ParseParamInto(CParam* param, const char* cursor, CMenu* menu, SMenuItem* item) {
  if (!param) return cursor;
  // One parameter on the dummy entry; its inline buffer is not offered, since
  // the temporary dies here while the parameter lives on.
  CCfg temporary;
  // No inline buffer on offer, so MakePermanent goes straight to the string store.
  temporary.m_Flags = 0;
  temporary.m_FirstParam = param;
  // With the count at 1, ParseParam finds this parameter and takes none from the pool.
  temporary.m_NumParams = 1;
  const char* after = ParseParam(menu, cursor, &temporary, item, 0);
  return after;
}
