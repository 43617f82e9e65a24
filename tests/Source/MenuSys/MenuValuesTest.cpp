// Menu values: script tokens against the parameter they give, the offset rule,
// references to ini entries, the typed reads and writes, the pools one past
// their limits (earlier owners keep their bindings) and a full string store.
#include "MenuValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "MenuTestEnv.h"

namespace {

// Internal values of its own, so the tests do not depend on the manager's table.
class CInternalValues : public CMenuManagerSys {
 public:
  // The number stored here is a code, not the value. It comes back as the code argument of the two
  // getters below: "Fps" stores 5, and GetInternalNumber(5) gives 60. Returning 0 reports the name
  // as unknown and leaves the parameter as it was.
  int FindInternalValue(const char* name, CParam* param) override {
    if (std::strcmp(name, "Version") == 0) {
      param->m_Value.m_Number = 1.0f;
      param->m_Type = PARAM_INTERNAL_STRING;
      return 1;
    }
    if (std::strcmp(name, "Fps") == 0) {
      param->m_Value.m_Number = 5.0f;
      param->m_Type = PARAM_INTERNAL_NUMBER;
      return 1;
    }
    return 0;
  }
  float GetInternalNumber(int code, CParam*) override { return code == 5 ? 60.0f : 0.0f; }
  const char* GetInternalString(int code, CParam*) override { return code == 1 ? "1.1c" : ""; }
};

// The base of every fixture below. The environment's SetUp calls IniLines and MakeManager, and
// since that runs after construction, these overrides are the ones it reaches.
class CMenuValuesTest : public CMenuTestEnv {
 protected:
  std::string IniLines() const override { return "[Display]\nWidth = 640\nTitle = Orvale\n[Game]\nSpeed = 3\n"; }
  // The environment's TearDown deletes the manager.
  CMenuManagerSys* MakeManager() override { return new CInternalValues(); }

  // Parses line into a fresh cfg as its first parameter; the log goes to m_Log.
  CParam* Parse(const char* line) {
    // Each call takes a new cfg without parameters, so the appended one is at index 0, and null
    // comes back when the line gave none. An earlier result stays usable, but m_Cfg, m_After and
    // m_Log describe the last call.
    m_Cfg = NewCfg(0);
    m_Log = CaptureLog([&] { m_After = ParseParam(Menu(1), line, m_Cfg, nullptr, PARAM_APPEND); });
    return m_Cfg->GetParam(0);
  }
  static double EntryNumber(const char* section, const char* key) {
    CKelIni::SEntry* entry = g_MainIni->FindEntry(section, key);
    // -999 marks a missing entry, which would otherwise look like one that holds 0.
    return entry ? entry->GetDouble() : -999.0;
  }

  CCfg* m_Cfg = nullptr;
  // Points into the parsed line itself, so the line has to outlive it.
  const char* m_After = nullptr;
  std::string m_Log;
};

// The number and the text are expected with the offset already added: "7-2" has the offset -2, the
// number 5 and the text "5".
struct SToken {
  const char* m_Line;
  int m_Type;
  float m_Number;
  const char* m_Text;  // the pooled text read
  float m_Offset;
};

TEST_F(CMenuValuesTest, EachTokenGivesItsParameter) {
  const SToken tokens[] = {
      {"12", PARAM_NUMBER, 12.0f, "12", 0.0f},
      {"0x1F", PARAM_INTEGER, 31.0f, "31", 0.0f},
      {"-12", PARAM_TEXT, -12.0f, "-12", 0.0f},  // a text, read as a number when asked
      {"1e-5", PARAM_NUMBER, 1e-5f, "1e-05", 0.0f},
      {"2.5e+3", PARAM_NUMBER, 2500.0f, "2500", 0.0f},
      {"Score-A", PARAM_TEXT, 0.0f, "Score-A", 0.0f},
      {"Hello  rest", PARAM_TEXT, 0.0f, "Hello", 0.0f},
      {"\"\"", PARAM_TEXT, 0.0f, "", 0.0f},
      {"\"two words\"", PARAM_TEXT, 0.0f, "two words", 0.0f},
      {"\"Speed+1\"", PARAM_TEXT, 0.0f, "Speed+1", 0.0f},  // quoted: no offset
      {"Speed+1", PARAM_TEXT, 1.0f, "1", 1.0f},            // the text read as 0, plus 1
      {"7-2", PARAM_NUMBER, 5.0f, "5", -2.0f},
      {"/Display/Width+2", PARAM_REFERENCE, 642.0f, "642", 2.0f},
      {"/Display/Title", PARAM_REFERENCE, 0.0f, "Orvale", 0.0f},
      {"#Version", PARAM_INTERNAL_STRING, 0.0f, "1.1c", 0.0f},
      {"#Fps+1", PARAM_INTERNAL_NUMBER, 61.0f, "61", 1.0f},
  };
  for (const SToken& t : tokens) {
    SCOPED_TRACE(t.m_Line);
    CParam* param = Parse(t.m_Line);
    ASSERT_NE(param, nullptr);
    // Callers learn from g_ParamRead whether a token was taken; the loops that read a line to its
    // end depend on it.
    EXPECT_EQ(g_ParamRead, 1);
    EXPECT_EQ(m_Log, "");
    EXPECT_EQ(param->m_Type, t.m_Type);
    EXPECT_FLOAT_EQ(param->m_Offset, t.m_Offset);
    EXPECT_FLOAT_EQ(param->GetNumber(), t.m_Number);
    // The two reads take their arguments differently: the parameter's has the pooled flag first,
    // the cfg's has the index first and the flag second.
    EXPECT_STREQ(param->GetString(1, m_Cfg), t.m_Text);
    EXPECT_STREQ(m_Cfg->GetString(0, 0), t.m_Text);
  }
}

TEST_F(CMenuValuesTest, NoParameterFollowsAnExclamationMarkOrTheLineEnd) {
  for (const char* line : {"!Apply", "  !Or 3", "", "   ", "// note", "\r\nnext"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Parse(line), nullptr);
    // This compares pointers: even the leading blanks stay unread, so the caller can go on parsing
    // from the same place.
    EXPECT_EQ(m_After, line);
    EXPECT_EQ(g_ParamRead, 0);
    EXPECT_EQ(m_Cfg->m_NumParams, 0);
  }
}

TEST_F(CMenuValuesTest, TheCursorMovesPastOneTokenAtATime) {
  CCfg* cfg = NewCfg(0);
  const char* line = "1 \"a b\" /Game/Speed !Apply";
  const char* cursor = line;
  int read = 0;
  while (true) {
    const char* next = ParseParam(Menu(1), cursor, cfg, nullptr, PARAM_APPEND);
    // The cursor moves when a token was read, and each read stops right behind its token. The
    // blank before "!Apply" is therefore still there at the end.
    if (!g_ParamRead) break;
    cursor = next;
    ++read;
  }
  EXPECT_EQ(read, 3);
  EXPECT_STREQ(cursor, " !Apply");
  EXPECT_STREQ(cfg->GetString(1, 0), "a b");
  EXPECT_FLOAT_EQ(cfg->GetNumber(2), 3.0f);
}

TEST_F(CMenuValuesTest, ParsingIntoIndexNAddsParametersUpToIt) {
  CCfg* cfg = NewCfg(1);
  // Index 3 on a cfg with one parameter adds indices 1, 2 and 3, which makes four. The ones in
  // between read as 0.
  ParseParam(Menu(1), "9", cfg, nullptr, 3);
  EXPECT_EQ(cfg->m_NumParams, 4);
  EXPECT_FLOAT_EQ(cfg->GetNumber(3), 9.0f);
  EXPECT_FLOAT_EQ(cfg->GetNumber(1), 0.0f);
  ParseParam(Menu(1), "4", cfg, nullptr, 1);  // an existing one is overwritten
  EXPECT_EQ(cfg->m_NumParams, 4);
  EXPECT_FLOAT_EQ(cfg->GetNumber(1), 4.0f);
}

TEST_F(CMenuValuesTest, HexadecimalTokensKeepTheirBitPattern) {
  // A float has 24 significant bits and this value needs 28, so a token kept as a float would lose
  // its low bits. Colours and flags written in hexadecimal depend on the integer type.
  EXPECT_EQ(static_cast<unsigned>(Parse("0xFF102030")->GetInt()), 0xFF102030u);
  EXPECT_EQ(static_cast<unsigned>(Parse("0X80000000")->GetInt()), 0x80000000u);
  EXPECT_EQ(static_cast<unsigned>(Parse("0x1FFFFFFFF")->GetInt()), 0xFFFFFFFFu);  // saturated at 32 bits
  EXPECT_EQ(Parse("0x10+1")->GetInt(), 17);
}

TEST_F(CMenuValuesTest, IntegerReadsTruncateAndSaturate) {
  // The number is truncated before the offset is added and the sum is truncated again: 2.9 with
  // 0.6 gives 2 + 0.6 and so 2, where adding first would give 3. Values outside the range of int
  // stop at its limits and NaN gives 0, since a plain cast of them is undefined in C++.
  struct SCase {
    float m_Number;
    float m_Offset;
    int m_Int;
  } cases[] = {
      {2.9f, 0.0f, 2},
      {-2.9f, 0.0f, -2},
      {2.9f, 0.6f, 2},  // 2 + 0.6, truncated again
      {1e20f, 0.0f, std::numeric_limits<int>::max()},
      {-1e20f, 0.0f, std::numeric_limits<int>::min()},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0},
      {std::numeric_limits<float>::infinity(), 0.0f, std::numeric_limits<int>::max()},
      {2147483000.0f, 1e10f, std::numeric_limits<int>::max()},
  };
  // A parameter that belongs to no cfg; the cases reuse it and set its type, number and offset
  // each time.
  CParam* param = AddParam(nullptr);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Number);
    param->m_Type = PARAM_NUMBER;
    param->m_Value.m_Number = c.m_Number;
    param->m_Offset = c.m_Offset;
    EXPECT_EQ(param->GetInt(), c.m_Int);
  }
}

TEST_F(CMenuValuesTest, UnknownInternalValueWarnsAndGivesZero) {
  // An unknown name still yields a parameter, the number 0, so the parameters after it on a script
  // line keep their index.
  CParam* param = Parse("#Nothing");
  EXPECT_EQ(m_Log, "Warning: 'Nothing' is not an known internal value!\n");
  EXPECT_EQ(param->m_Type, PARAM_NUMBER);
  EXPECT_FLOAT_EQ(param->GetNumber(), 0.0f);
}

struct SOffset {
  const char* m_Token;
  float m_Offset;
  const char* m_Left;  // the token after cutting
  int m_SignPos;
};

TEST_F(CMenuValuesTest, TheOffsetIsSplitOffAtTheLastSign) {
  // In "a-b-2.5" the last sign is at 3 and a number follows it, so "a-b" remains. In "a+-3" the
  // cut is at 1, before the plus, and the offset is -3. The sign of an exponent and a sign at the
  // start do not split the token, and neither does a lone sign.
  const SOffset cases[] = {
      {"\\Game\\Speed+1", 1.0f, "\\Game\\Speed", 11},
      {"Score-A", 0.0f, "Score-A", -1},
      {"Score-0", 0.0f, "Score-0", -1},  // "-0" does not begin with '0'
      {"Score+0", 0.0f, "Score", 5},     // "0" does
      {"a+-3", -3.0f, "a", 1},           // a '-' right after '+' belongs to the offset
      {"a-b-2.5", -2.5f, "a-b", 3},
      {"1e-5", 0.0f, "1e-5", -1},
      {"2.5e+3", 0.0f, "2.5e+3", -1},
      {"-12", 0.0f, "-12", -1},
      {"+", 0.0f, "+", -1},
      {"x", 0.0f, "x", -1},
      {"", 0.0f, "", -1},
  };
  for (const SOffset& c : cases) {
    SCOPED_TRACE(c.m_Token);
    char cut[32], kept[32];
    // Two copies are needed because the first call cuts its token in place. The second call passes
    // a position pointer, gets the place of the sign there and leaves its token whole.
    std::strcpy(cut, c.m_Token);
    std::strcpy(kept, c.m_Token);
    // 99 is not a possible result here, so a -1 shows that the function wrote the position even
    // when it found no offset.
    int signPos = 99;
    EXPECT_FLOAT_EQ(ParseParamOffset(cut, Menu(1), nullptr), c.m_Offset);
    EXPECT_STREQ(cut, c.m_Left);
    EXPECT_FLOAT_EQ(ParseParamOffset(kept, Menu(1), &signPos), c.m_Offset);
    EXPECT_STREQ(kept, c.m_Token);
    EXPECT_EQ(signPos, c.m_SignPos);
  }
}

TEST_F(CMenuValuesTest, AReferenceReadsAndWritesItsEntry) {
  CParam* param = Parse("/Display/Width+2");
  // A reference parameter holds a second cfg that is bound to the entry, while m_Cfg merely owns
  // the parameter. Writes through the reference change the ini; the offset stays with the
  // parameter and is added at each read.
  CCfg* reference = param->m_Value.m_Cfg;
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->m_Entry, g_MainIni->FindEntry("Display", "Width"));
  EXPECT_EQ(param->GetInt(), 642);
  EXPECT_STREQ(param->GetString(0, m_Cfg), "642");
  EXPECT_EQ(m_Cfg->IsString(0), 1);  // the loaded entry holds the text "640"
  reference->SetNumber(100.0f, PARAM_ENTRY);
  EXPECT_DOUBLE_EQ(EntryNumber("Display", "Width"), 100.0);
  // The answer follows what the entry holds at the moment: a text when loaded, a number after
  // SetNumber, a text again after SetString.
  EXPECT_EQ(m_Cfg->IsString(0), 0);
  EXPECT_FLOAT_EQ(param->GetNumber(), 102.0f);
  reference->SetString("Wide", PARAM_ENTRY, 1);
  EXPECT_STREQ(g_MainIni->FindEntry("Display", "Width")->m_Value, "Wide");
  EXPECT_EQ(m_Cfg->IsString(0), 1);
  EXPECT_STREQ(param->GetString(1, m_Cfg), "2");  // a text plus an offset is read as a number
}

TEST_F(CMenuValuesTest, AMissingEntryIsCreatedWithZero) {
  // Parsing alone creates the entry, before anything is read or written through the reference.
  CParam* param = Parse("/Sound/Volume");
  ASSERT_NE(g_MainIni->FindEntry("Sound", "Volume"), nullptr);
  EXPECT_DOUBLE_EQ(EntryNumber("Sound", "Volume"), 0.0);
  EXPECT_STREQ(param->GetString(0, m_Cfg), "0");
  // Its names are the store's copies: they outlive the token.
  CKelIni::SEntry* entry = g_MainIni->FindEntry("Sound", "Volume");
  EXPECT_EQ(entry->m_Key, InternString("Volume"));
  EXPECT_EQ(entry->m_Section->m_Name, InternString("Sound"));
}

struct SBadReference {
  const char* m_Token;
  const char* m_Log;
};

TEST_F(CMenuValuesTest, BadReferencesWarnAndStayOnTheDummyEntry) {
  // The first case has no section, the second no key, and the third does not begin with a
  // separator. A fresh cfg starts on the dummy entry, so a refused token leaves it there.
  const SBadReference cases[] = {
      {"", "warning: no Section specified after Action in Item 'Test/0/'\n"},
      {"\\Display", "warning: no Name specified after '\\Display' in Item 'Test/0/'\n"},
      {"Display\\Width", "warning: bad format for /Section/Name => 'Display\\Width' in Item 'Test/0/'\n"},
  };
  for (const SBadReference& c : cases) {
    SCOPED_TRACE(c.m_Token);
    CCfg* cfg = NewCfg(0);
    EXPECT_EQ(CaptureLog([&] { BindCfgToEntry(Menu(1), nullptr, cfg, c.m_Token); }), c.m_Log);
    EXPECT_EQ(cfg->m_Entry, &g_DummyEntry);
  }
}

TEST_F(CMenuValuesTest, ALongReferenceIsCutToSixtyThreeCharacters) {
  const std::string section(40, 'S'), key(40, 'K');
  const std::string token = "\\" + section + "\\" + key;
  CCfg* cfg = NewCfg(0);
  m_Log = CaptureLog([&] { BindCfgToEntry(Menu(1), nullptr, cfg, token.c_str()); });
  const std::string cut = token.substr(0, 63);
  EXPECT_EQ(m_Log, "Warning: parsed string has been cut to '" + cut + "' (max size = 63)\n");
  // The token has 1 + 40 + 1 + 40 = 82 characters. Of the 63 kept, 42 go to the separators and the
  // section, which leaves 21 for the key. Two long references that differ only behind the cut
  // would share one entry.
  EXPECT_EQ(cfg->m_Entry, g_MainIni->FindEntry(section.c_str(), key.substr(0, 21).c_str()));
}

TEST_F(CMenuValuesTest, EmptyNamesBecomeInternAndBug) {
  CCfg* cfg = NewCfg(0);
  // The literal is two backslashes, so both the section and the key are empty.
  BindCfgToEntry(Menu(1), nullptr, cfg, "\\\\");
  EXPECT_EQ(cfg->m_Entry, g_MainIni->FindEntry("Intern", "Bug"));
}

TEST_F(CMenuValuesTest, WritesToTheDummyEntryAreDropped) {
  CCfg* cfg = NewCfg(1);
  // Every unbound cfg shares the dummy entry, so a write that stuck would show up in all of them.
  cfg->SetNumber(5.0f, PARAM_ENTRY);
  cfg->SetString("text", PARAM_ENTRY, 1);
  EXPECT_EQ(g_DummyEntry.m_Value, nullptr);
  EXPECT_DOUBLE_EQ(g_DummyEntry.m_Number, 0.0);
  EXPECT_FLOAT_EQ(cfg->GetNumber(PARAM_ENTRY), 0.0f);
  EXPECT_STREQ(cfg->GetString(PARAM_ENTRY, 0), "0");
  EXPECT_EQ(cfg->m_Flags & CFG_INLINE_FREE, CFG_INLINE_FREE);  // nothing was kept for it
}

TEST_F(CMenuValuesTest, IndicesAtOrBeyondTheCountChangeAndGiveNothing) {
  CCfg* cfg = NewCfg(2);
  cfg->SetNumber(1.0f, 0);
  cfg->SetString("b", 1, 1);
  // Index 2 equals the count and is already outside. Such a write must not add a parameter;
  // PARAM_APPEND and the parser do that.
  for (int n : {2, 3, 100}) {
    SCOPED_TRACE(n);
    cfg->SetNumber(7.0f, n);
    cfg->SetString("x", n, 1);
    EXPECT_EQ(cfg->GetParam(n), nullptr);
    EXPECT_FLOAT_EQ(cfg->GetNumber(n), 0.0f);
    EXPECT_STREQ(cfg->GetString(n, 1), "");
    EXPECT_EQ(cfg->IsString(n), 0);
  }
  EXPECT_EQ(cfg->m_NumParams, 2);
  EXPECT_FLOAT_EQ(cfg->GetNumber(0), 1.0f);
  EXPECT_STREQ(cfg->GetString(1, 0), "b");
  EXPECT_EQ(UsedParamCount(), 2);
}

TEST_F(CMenuValuesTest, AppendingAddsAParameter) {
  CCfg* cfg = NewCfg(0);
  cfg->SetNumber(3.0f, PARAM_APPEND);
  cfg->SetString("t", PARAM_APPEND, 0);
  // Even a read adds a parameter when its index is PARAM_APPEND, which is why the count below is 3
  // after two writes.
  EXPECT_EQ(cfg->IsString(PARAM_APPEND), 0);  // a new number
  EXPECT_EQ(cfg->m_NumParams, 3);
  EXPECT_FLOAT_EQ(cfg->GetNumber(0), 3.0f);
  EXPECT_EQ(cfg->IsString(1), 1);
  EXPECT_EQ(cfg->GetParam(1), cfg->GetParam(0)->Next());
}

TEST_F(CMenuValuesTest, TextWithoutOffsetIsKeptExactly) {
  CParam* param = Parse("007.50");
  EXPECT_EQ(param->m_Type, PARAM_NUMBER);
  CCfg* cfg = NewCfg(1);
  cfg->SetString("007.50", 0, 1);
  EXPECT_STREQ(cfg->GetString(0, 0), "007.50");
  // With an offset the text is read as a number and printed anew: 7.5 + 1 gives "8.5", and the
  // zeros are gone.
  cfg->GetParam(0)->m_Offset = 1.0f;
  EXPECT_STREQ(cfg->GetString(0, 0), "8.5");
}

TEST_F(CMenuValuesTest, PooledTextsUseTheInlineBufferOnceThenTheStore) {
  CCfg* cfg = NewCfg(2);
  const int stored = StoredStringCount();
  cfg->SetString("short", 0, 1);
  // A comparison of pointers: the text lies in the cfg itself. The count below grows by one for
  // "second" alone, so "short" took no place in the store.
  EXPECT_EQ(cfg->GetString(0, 0), cfg->m_InlineText);
  EXPECT_EQ(cfg->m_Flags & CFG_INLINE_FREE, 0);
  cfg->SetString("second", 1, 1);  // the buffer is taken: the store
  EXPECT_EQ(cfg->GetString(1, 0), InternString("second"));
  EXPECT_EQ(StoredStringCount(), stored + 1);
  CCfg* other = NewCfg(1);
  other->SetString("twelve chars", 0, 1);  // 12 characters do not fit
  EXPECT_EQ(other->m_Flags & CFG_INLINE_FREE, CFG_INLINE_FREE);
  EXPECT_STREQ(other->GetString(0, 0), "twelve chars");
  // A pooled number result: inline when free, the store otherwise.
  CCfg* numbers = NewCfg(2);
  numbers->SetNumber(2.5f, 0);
  numbers->SetNumber(4.0f, 1);
  EXPECT_EQ(numbers->GetString(0, 1), numbers->m_InlineText);
  const char* second = numbers->GetString(1, 1);
  // The store gives the same pointer for the same text, so equal pointers prove that the result
  // came from there.
  EXPECT_EQ(second, InternString("4"));
  EXPECT_STREQ(numbers->m_InlineText, "2.5");
}

TEST_F(CMenuValuesTest, UnpooledNumbersRotateThroughEightBuffers) {
  CCfg* cfg = NewCfg(9);
  for (int i = 0; i < 9; ++i) cfg->SetNumber(static_cast<float>(i), i);
  // Unpooled results are borrowed: the eighth later read overwrites the first one, so results[0]
  // shows "8" at the end. A caller that keeps a text longer has to ask for the pooled form.
  const char* results[9];
  for (int i = 0; i < 9; ++i) results[i] = cfg->GetString(i, 0);
  for (int i = 1; i < 8; ++i) EXPECT_STREQ(results[i], std::to_string(i).c_str());
  EXPECT_EQ(results[8], results[0]);  // the ninth reuses the first buffer
  EXPECT_STREQ(results[0], "8");
}

TEST_F(CMenuValuesTest, ParsingIntoAGivenParameterKeepsItsTextPermanent) {
  CParam* param = AddParam(nullptr);
  const char* after = ParseParamInto(param, " Hi there", Menu(1), nullptr);
  EXPECT_STREQ(after, " there");
  EXPECT_EQ(param->m_Type, PARAM_TEXT);
  // Without a cfg there is no inline buffer, so the text goes to the string store.
  EXPECT_EQ(param->m_Value.m_Text, InternString("Hi"));
  ParseParamInto(param, "/Game/Speed-1", Menu(1), nullptr);
  EXPECT_FLOAT_EQ(param->GetNumber(), 2.0f);
}

// Values that name script variables: run-time variables ('$') are followed
// through their own entry, init variables give their number at parse time.
class CVariableValuesTest : public CMenuValuesTest {
 protected:
  void SetUp() override {
    CMenuValuesTest::SetUp();
    // Definitions need a menu, so they follow the base SetUp that makes the pools. The tests below
    // calculate with $1 = 3, $2 = 4, $Row = 10 and X = 5.
    for (const char* definition : {"$1 3", "$2 4", "$3 0", "$4 0", "$Row 10", "$Sect Display", "$Key Width", "X 5"})
      ASSERT_NE(DefineVariable(definition, Menu(1)), nullptr) << definition;
  }
};

TEST_F(CVariableValuesTest, ADollarTextShowsThePrefixAndTheVariable) {
  CCfg* cfg = NewCfg(1);
  // The text splits at its second '$': "Level" is the prefix and $1 is the variable. An offset is
  // added to the variable's number, so 3 + 2 gives "Level5".
  cfg->SetString("$Level$1", 0, 1);
  EXPECT_STREQ(cfg->GetString(0, 0), "Level3");
  cfg->GetParam(0)->m_Offset = 2.0f;
  EXPECT_STREQ(cfg->GetString(0, 1), "Level5");
  EXPECT_EQ(cfg->GetString(0, 1), InternString("Level5"));
  // Both offsets add up: 3 + 10 + 2 = 15.
  cfg->SetString("$L$1+10", 0, 1);  // the variable's own offset, then the parameter's
  EXPECT_STREQ(cfg->GetString(0, 0), "L15");
  // An owner bound to a run-time variable's entry gets the text there.
  CCfg* owner = NewCfg(1);
  BindCfgToEntry(Menu(1), nullptr, owner, "$Row");
  owner->SetString("$Row$2", 0, 1);
  // This read has a side effect: it writes "Row4" into $Row, the variable the owner is bound to.
  // The two checks below rely on it having run first.
  EXPECT_STREQ(owner->GetString(0, 0), "Row4");
  EXPECT_STREQ(FindVariable("$Row")->m_Text, "Row4");
  EXPECT_STREQ(owner->GetString(PARAM_ENTRY, 0), "Row4");
}

TEST_F(CVariableValuesTest, SettingTheEntryOfDollarTwoChangesTheMenusSecondVariable) {
  CCfg* cfg = NewCfg(0);
  BindCfgToEntry(Menu(1), nullptr, cfg, "$2");
  EXPECT_EQ(cfg->m_Entry, &FindVariable("$2")->m_Entry);
  cfg->SetNumber(7.0f, PARAM_ENTRY);
  // The menu's array counts from 0 and the names from 1, so $2 is slot 1. A write through the
  // variable's entry reaches both the variable and this slot.
  EXPECT_FLOAT_EQ(Menu(1)->m_RuntimeVariables[1], 7.0f);
  EXPECT_FLOAT_EQ(GetVariableNumber(FindVariable("$2")), 7.0f);
  cfg->SetString("12.5", PARAM_ENTRY, 1);
  EXPECT_FLOAT_EQ(Menu(1)->m_RuntimeVariables[1], 12.5f);
  EXPECT_STREQ(cfg->GetString(PARAM_ENTRY, 0), "12.5");
  // Others are left alone.
  CCfg* row = NewCfg(0);
  BindCfgToEntry(Menu(1), nullptr, row, "$Row");
  row->SetNumber(9.0f, PARAM_ENTRY);
  // Slot 0 is still 0 although $1 was defined as 3: a definition does not fill the menu's array.
  for (int i : {0, 2, 3}) EXPECT_FLOAT_EQ(Menu(1)->m_RuntimeVariables[i], 0.0f) << i;
  EXPECT_FLOAT_EQ(Menu(1)->m_RuntimeVariables[1], 12.5f);
  // A pooled read of a variable's entry is a copy: the variable's text changes in place.
  const char* pooled = cfg->GetString(PARAM_ENTRY, 1);
  EXPECT_EQ(pooled, InternString("12.5"));
}

TEST_F(CVariableValuesTest, VariableTokens) {
  CParam* row = Parse("$Row-$2");  // $Row minus $2
  EXPECT_EQ(row->m_Type, PARAM_REFERENCE);
  // The offset is worked out once, at the parse, while $Row is followed at each read: 10 - 4 gives
  // 6, and 20 - 4 gives 16 after the change.
  EXPECT_FLOAT_EQ(row->m_Offset, -4.0f);
  EXPECT_FLOAT_EQ(row->GetNumber(), 6.0f);
  SetVariableText(FindVariable("$Row"), "20");  // the reference follows the variable
  EXPECT_FLOAT_EQ(row->GetNumber(), 16.0f);
  EXPECT_FLOAT_EQ(Parse("-$Row")->GetNumber(), 20.0f);  // the sign is not kept for a reference
  EXPECT_FLOAT_EQ(Parse("X")->GetNumber(), 5.0f);
  EXPECT_FLOAT_EQ(Parse("-X")->GetNumber(), -5.0f);
  EXPECT_FLOAT_EQ(Parse("x+1")->GetNumber(), 6.0f);  // names without case
  EXPECT_FLOAT_EQ(Parse("2+X")->GetNumber(), 7.0f);  // a variable as the offset
  // An init variable is replaced by its number while parsing, so unlike $Row it leaves no
  // reference behind.
  EXPECT_EQ(Parse("-X")->m_Type, PARAM_NUMBER);
}

TEST_F(CVariableValuesTest, AnUnknownVariableWarnsAndBindsTheFirstSlot) {
  CCfg* cfg = NewCfg(0);
  EXPECT_EQ(CaptureLog([&] { BindCfgToEntry(Menu(1), nullptr, cfg, "$Nope"); }),
            "Warning: unknow Variable '$Nope' in Item 'Test/0/'\n");
  // A bad ini reference stays on the dummy entry, but this cfg is bound to a real variable's
  // entry.
  EXPECT_EQ(cfg->m_Entry, &g_RtVariables[0].m_Entry);
}

TEST_F(CVariableValuesTest, SectionAndKeyVariablesAreReadAtEveryRead) {
  CParam* param = Parse("/$Sect/$Key");
  EXPECT_EQ(m_Log, "");
  CCfg* reference = param->m_Value.m_Cfg;
  EXPECT_EQ(reference->m_Entry, g_MainIni->FindEntry("Display", "Width"));
  EXPECT_FLOAT_EQ(param->GetNumber(), 640.0f);
  SetVariableText(FindVariable("$Sect"), "Game");
  SetVariableText(FindVariable("$Key"), "Speed");
  // The read itself looks up both names and binds the reference again, from Display/Width to
  // Game/Speed. The entry pointer is therefore checked after the read, not before.
  EXPECT_FLOAT_EQ(param->GetNumber(), 3.0f);
  EXPECT_EQ(reference->m_Entry, g_MainIni->FindEntry("Game", "Speed"));
  SetVariableText(FindVariable("$Key"), "");  // a missing key name
  EXPECT_STREQ(param->GetString(0, m_Cfg), "0");
  EXPECT_EQ(reference->m_Entry, g_MainIni->FindEntry("Game", "Bug"));
  // A fixed part keeps the bound entry's name.
  CParam* key = Parse("/Display/$Key");
  SetVariableText(FindVariable("$Key"), "Title");
  EXPECT_STREQ(key->GetString(0, m_Cfg), "Orvale");
  // An unknown one warns.
  Parse("/$Nothing/Width");
  EXPECT_EQ(m_Log, "Warning: unknow Variable '$Nothing' in Item 'Test/0/'\n");
}

// Pools one past their limits: the spare record is handed out, reset each
// time and never bound or linked, so earlier owners keep their bindings.
class CFullPoolsTest : public CMenuValuesTest {
 protected:
  void SetUp() override {
    CMenuValuesTest::SetUp();
    SMenuLimits limits;
    limits.m_MaxCfg = 2;
    limits.m_MaxParam = 3;
    // The base SetUp has already made pools of the default size; this call frees them and makes
    // the small ones. Cfgs and parameters from before it must not be used any more.
    MakePools(limits);
  }
};

TEST_F(CFullPoolsTest, TheCfgPastTheLimitIsTheSpare) {
  CCfg* a = NewCfg(0);
  CCfg* b = NewCfg(0);
  BindCfgToEntry(Menu(1), nullptr, a, "\\Display\\Width");
  BindCfgToEntry(Menu(1), nullptr, b, "\\Game\\Speed");
  CCfg* spare = nullptr;
  EXPECT_EQ(CaptureLog([&] { spare = NewCfg(1); }), "Warning: too much Cfg (<Ini>) for all menus ! (Max = 2)\n");
  EXPECT_TRUE(IsSpareCfg(spare));
  EXPECT_FALSE(IsSpareCfg(a) || IsSpareCfg(b));
  // One parameter was asked for, but the spare takes none, so it uses up nothing of the parameter
  // pool.
  EXPECT_EQ(spare->m_NumParams, 0);
  EXPECT_EQ(UsedCfgCount(), 2);
  BindCfgToEntry(Menu(1), nullptr, spare, "\\Display\\Title");
  EXPECT_EQ(spare->m_Entry, &g_DummyEntry);
  spare->SetNumber(9.0f, PARAM_ENTRY);
  // An append to the spare is dropped as well, since a linked parameter would stay behind for the
  // next one who gets it.
  spare->SetNumber(9.0f, PARAM_APPEND);
  EXPECT_EQ(spare->GetParam(0), nullptr);
  EXPECT_EQ(a->m_Entry, g_MainIni->FindEntry("Display", "Width"));
  EXPECT_EQ(b->m_Entry, g_MainIni->FindEntry("Game", "Speed"));
  EXPECT_DOUBLE_EQ(EntryNumber("Display", "Width"), 640.0);
  // A reference token read past the limit gives the spare: reads 0, binds nothing.
  CCfg* values = a;
  m_Log = CaptureLog([&] { ParseParam(Menu(1), "/Display/Title", values, nullptr, PARAM_APPEND); });
  EXPECT_EQ(m_Log, "Warning: too much Cfg (<Ini>) for all menus ! (Max = 2)\n");
  EXPECT_TRUE(IsSpareCfg(a->GetParam(0)->m_Value.m_Cfg));
  EXPECT_STREQ(a->GetString(0, 0), "0");
  // Handed out again, reset.
  spare->m_ConditionKind = CFG_SHOW_IF;
  spare->m_Flags = CFG_NOT;
  CaptureLog([&] { EXPECT_EQ(NewCfg(0), spare); });
  EXPECT_EQ(spare->m_ConditionKind, CFG_VALUE);
  EXPECT_EQ(spare->m_Flags, CFG_INLINE_FREE);
}

TEST_F(CFullPoolsTest, TheParamPastTheLimitIsTheSpare) {
  CCfg* cfg = NewCfg(2);
  // Two parameters and this one make three, the limit, so the next AddParam gets the spare.
  CParam* last = cfg->AddParam();
  ASSERT_FALSE(IsSpareParam(last));
  cfg->SetNumber(1.0f, 0);
  cfg->SetNumber(2.0f, 1);
  cfg->SetNumber(3.0f, 2);
  CParam* spare = nullptr;
  EXPECT_EQ(CaptureLog([&] { spare = cfg->AddParam(); }), "Warning: too much Param for all Cfg (<Ini>) ! (Max = 3)\n");
  EXPECT_TRUE(IsSpareParam(spare));
  EXPECT_EQ(cfg->m_NumParams, 3);
  // Linking the spare would make it part of this cfg's list, and later overflows would then change
  // the cfg's values.
  EXPECT_EQ(last->next, nullptr);
  // A token past the limit is read into the spare: the cursor moves on, the
  // cfg keeps its parameters.
  const char* after = nullptr;
  m_Log = CaptureLog([&] { after = ParseParam(Menu(1), "7 8", cfg, nullptr, PARAM_APPEND); });
  EXPECT_EQ(m_Log, "Warning: too much Param for all Cfg (<Ini>) ! (Max = 3)\n");
  EXPECT_STREQ(after, " 8");
  EXPECT_EQ(g_ParamRead, 1);
  EXPECT_EQ(cfg->m_NumParams, 3);
  EXPECT_FLOAT_EQ(cfg->GetNumber(0), 1.0f);
  EXPECT_FLOAT_EQ(cfg->GetNumber(2), 3.0f);
  // Index n past the pool: as many as there are, no endless loop.
  CaptureLog([&] { ParseParam(Menu(1), "5", cfg, nullptr, 6); });
  EXPECT_EQ(cfg->m_NumParams, 3);
  CaptureLog([&] { EXPECT_EQ(cfg->GetParam(PARAM_APPEND), spare); });
  // The parses above read 7 and 5 into the spare, so the 0 shows that it was reset when handed
  // out.
  EXPECT_FLOAT_EQ(spare->GetNumber(), 0.0f);
}

TEST_F(CFullPoolsTest, NewCfgStopsAddingWhenParametersRunOut) {
  CCfg* cfg = nullptr;
  // Five are wanted and three exist. Adding stops at the first refusal, hence a single warning,
  // and code that needs all five has to look at m_NumParams.
  EXPECT_EQ(CaptureLog([&] { cfg = NewCfg(5); }), "Warning: too much Param for all Cfg (<Ini>) ! (Max = 3)\n");
  EXPECT_EQ(cfg->m_NumParams, 3);
  EXPECT_EQ(UsedParamCount(), 3);
}

// A full string store refuses the text: a setter leaves the entry, a
// reference being bound goes to the dummy entry.
class CFullStoreTest : public CMenuValuesTest {
 protected:
  void SetUp() override {
    CMenuValuesTest::SetUp();
    SMenuLimits limits;
    limits.m_MaxIniCode = 2;
    MakePools(limits);
    // Takes the first of the two places, so one new text still fits and the one after it is
    // refused.
    ASSERT_NE(InternString("Display"), nullptr);
  }
};

TEST_F(CFullStoreTest, ASetterLeavesTheEntry) {
  CCfg* cfg = NewCfg(1);
  BindCfgToEntry(Menu(1), nullptr, cfg, "\\Display\\Title");
  EXPECT_EQ(StoredStringCount(), 2);
  // Marks the inline buffer as taken, which leaves the store as the one place for a pooled text.
  cfg->m_Flags &= ~CFG_INLINE_FREE;
  m_Log = CaptureLog([&] {
    cfg->SetString("Another title", PARAM_ENTRY, 1);
    cfg->SetString("Another title", 0, 1);
  });
  EXPECT_EQ(m_Log, "Error: Too much ini codes needed (Max = 2)\nError: Too much ini codes needed (Max = 2)\n");
  EXPECT_STREQ(g_MainIni->FindEntry("Display", "Title")->m_Value, "Orvale");
  // The refused text did not turn the parameter into a text: it is still the number it was created
  // as.
  EXPECT_EQ(cfg->GetParam(0)->m_Type, PARAM_NUMBER);
  // A stored text is still taken.
  cfg->SetString("Title", PARAM_ENTRY, 1);
  EXPECT_STREQ(g_MainIni->FindEntry("Display", "Title")->m_Value, "Title");
}

TEST_F(CFullStoreTest, AReferenceGoesToTheDummyEntry) {
  CCfg* cfg = NewCfg(0);
  m_Log = CaptureLog([&] { BindCfgToEntry(Menu(1), nullptr, cfg, "\\Game\\Speed"); });
  EXPECT_EQ(m_Log, "Error: Too much ini codes needed (Max = 2)\n");  // "Game" fits, "Speed" not
  EXPECT_EQ(cfg->m_Entry, &g_DummyEntry);
  // The write lands on the dummy entry and is dropped, so the setting of the same name keeps its
  // 3.
  cfg->SetNumber(8.0f, PARAM_ENTRY);
  EXPECT_DOUBLE_EQ(EntryNumber("Game", "Speed"), 3.0);
}

TEST_F(CFullStoreTest, AValueWhoseTextIsRefusedLetsGoOfItsEntry) {
  // An action's value bound to a saved setting, its text parameter refused:
  // running it must not write the parameter's 0 into the setting.
  CCfg* cfg = NewCfg(0);
  BindCfgToEntry(Menu(1), nullptr, cfg, "\\Display\\Title");
  ASSERT_NE(cfg->m_Entry, &g_DummyEntry);
  cfg->m_Flags &= ~CFG_INLINE_FREE;
  m_Log = CaptureLog([&] { ParseParam(Menu(1), " Longer_title", cfg, nullptr, PARAM_APPEND); });
  EXPECT_EQ(m_Log, "Error: Too much ini codes needed (Max = 2)\n");
  EXPECT_EQ(cfg->m_Entry, &g_DummyEntry);
  // This is the step an action would take: it writes the parameter's text into the value's entry.
  // The refused parameter reads as "0", and had the binding been kept, the title would now be "0"
  // instead of "Orvale".
  cfg->SetString(cfg->GetString(0, 0), PARAM_ENTRY, 0);
  EXPECT_STREQ(g_MainIni->FindEntry("Display", "Title")->m_Value, "Orvale");
}

}  // namespace
