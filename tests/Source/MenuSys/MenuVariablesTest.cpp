// Script variables: the standard definition of both kinds, the numbers value
// texts read as (variables, references, offsets), the table limits and the
// life of each kind.
#include "MenuVariables.h"

#include <gtest/gtest.h>

#include <string>

#include "MenuTestEnv.h"

namespace {

// Runs variable definitions, lookups and value texts through the menu code and checks the returned
// records, the numbers and the exact log text. Names starting with $ are counted in
// g_NumRtVariables and the others in g_NumInitVariables. The tests read these shared tables and
// counters directly, so each one relies on starting with none defined. Definitions run in order,
// because a later one may use the value of an earlier one.
class CMenuVariablesTest : public CMenuTestEnv {
 protected:
  // The \Game\Speed rows of ValueTextsReadAsNumbers read this 3, so changing it changes their
  // expected 3 and 4.
  std::string IniLines() const override { return "[Game]\nSpeed = 3\n"; }
  static std::string Text(const SMenuVariable* variable) {
    return variable && variable->m_Entry.m_Value ? variable->m_Entry.m_Value : "<none>";
  }
};

TEST_F(CMenuVariablesTest, DefinitionsMakeBothKinds) {
  CMenu* menu = Menu(1);
  const std::string log = CaptureLog([&] {
    // The numbers after the name are multiplied: 5 x 2 = 10.
    DefineVariable("X 5 2", menu);
    DefineVariable("$Name Hello", menu);
    DefineVariable("$Twice 4 2", menu);
    // Needs X defined before it: 10 x 3 = 30.
    DefineVariable("Y X 3", menu);
    DefineVariable("Neg -X", menu);
  });
  EXPECT_EQ(log, "");
  // Defined as "X" and looked up as "x": names match whatever their case, while the stored key
  // keeps the spelling of its definition.
  const SMenuVariable* x = FindVariable("x");
  ASSERT_NE(x, nullptr);
  EXPECT_FLOAT_EQ(x->m_Number, 10.0f);
  EXPECT_EQ(x->m_Entry.m_Key, nullptr);  // an init variable has no entry of its own
  EXPECT_FLOAT_EQ(FindVariable("Y")->m_Number, 30.0f);
  EXPECT_FLOAT_EQ(FindVariable("Neg")->m_Number, -10.0f);

  const SMenuVariable* name = FindVariable("$NAME");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(Text(name), "Hello");
  EXPECT_STREQ(name->m_Entry.m_Key, "$Name");
  EXPECT_EQ(name->m_Entry.m_Section, nullptr);
  EXPECT_TRUE(IsRtVariableEntry(&name->m_Entry));
  EXPECT_FALSE(IsRtVariableEntry(&x->m_Entry));
  EXPECT_EQ(Text(FindVariable("$Twice")), "8");  // a factor makes the text the product
  EXPECT_EQ(g_NumRtVariables, 2);
  EXPECT_EQ(g_NumInitVariables, 3);
}

TEST_F(CMenuVariablesTest, ARunTimeVariableIsFoundAgainNotMadeTwice) {
  SMenuVariable* first = DefineVariable("$A 1", Menu(1));
  // Differs from the first name only in case, so the same record comes back with its text
  // replaced, and the count stays at 1.
  SMenuVariable* second = DefineVariable("$a 2", Menu(1));
  EXPECT_EQ(first, second);
  EXPECT_EQ(g_NumRtVariables, 1);
  EXPECT_EQ(Text(first), "2");
}

TEST_F(CMenuVariablesTest, ValueTextsReadAsNumbers) {
  CMenu* menu = Menu(1);
  DefineVariable("X 10", menu);
  DefineVariable("$R 3", menu);
  DefineVariable("$Word Hello", menu);
  // A leading minus applies to the first term alone, so "-$R+1" is -3 + 1 = -2. An undefined name
  // counts as 0 and its offset is still added, so "Nope+1" gives 1, with the whole text quoted in
  // the warning.
  const struct {
    const char* m_Text;
    float m_Number;
    std::string m_Log;
  } cases[] = {
      {"", 0.0f, ""},
      {"12", 12.0f, ""},
      {"0", 0.0f, ""},
      {"-12", -12.0f, ""},
      {"2.5e+3", 2500.0f, ""},  // a whole number has no offset
      {"X", 10.0f, ""},
      {"x", 10.0f, ""},
      {"-X", -10.0f, ""},
      {"X+2", 12.0f, ""},
      {"X-$R", 7.0f, ""},
      {"$R", 3.0f, ""},
      {"-$R+1", -2.0f, ""},
      {"$Word", 0.0f, ""},  // a text that is no number
      {"\\Game\\Speed", 3.0f, ""},
      {"\\Game\\Speed+1", 4.0f, ""},
      {"Nope", 0.0f, "Warning: Variable 'Nope' is not defined in Menu 'Test'\n"},
      {"Nope+1", 1.0f, "Warning: Variable 'Nope+1' is not defined in Menu 'Test'\n"},
  };
  for (const auto& c : cases) {
    // No row expects -1, so a result that was never assigned cannot pass.
    float number = -1.0f;
    EXPECT_EQ(CaptureLog([&] { number = GetVariableValue(menu, c.m_Text); }), c.m_Log) << c.m_Text;
    EXPECT_FLOAT_EQ(number, c.m_Number) << c.m_Text;
  }
}

TEST_F(CMenuVariablesTest, ARunTimeVariableReadsItsEntryAfterAWrite) {
  SMenuVariable* r = DefineVariable("$R 3", Menu(1));
  // With the text pointer null, the reading must come from m_Number, hence 9 and not the 3 of the
  // definition.
  r->m_Entry.m_Value = nullptr;  // the values code made the entry a number
  r->m_Entry.m_Number = 9.0;
  EXPECT_FLOAT_EQ(GetVariableValue(Menu(1), "$R"), 9.0f);
  // Writing a number brings the text back, as "4" without decimals.
  SetVariableNumber(r, 4.0f);
  EXPECT_EQ(Text(r), "4");
}

TEST_F(CMenuVariablesTest, TablesStopAtTheirLimits) {
  CMenu* menu = Menu(1);
  for (int i = 0; i < MAX_RT_VARIABLES; ++i)
    ASSERT_NE(DefineVariable(("$V" + std::to_string(i) + " 1").c_str(), menu), nullptr);
  for (int i = 0; i < MAX_INIT_VARIABLES; ++i)
    ASSERT_NE(DefineVariable(("I" + std::to_string(i) + " 1").c_str(), menu), nullptr);
  // $V0 was the first definition, so it sits in slot 0; its text is checked after the table is
  // full.
  SMenuVariable* rt = &g_RtVariables[0];
  const struct {
    const char* m_Definition;
    std::string m_Log;
  } cases[] = {
      {"$Extra 1", "Warning: too much VariableRT defined in menu 'Test' (Max = 32)\n"},
      {"Extra 1", "Warning: too much InitVariables defined in menu 'Test' (Max = 128)\n"},
      {"", "Warning: no name specified after keyword 'def' in menu 'Test'\n"},
      {"$V0 5", ""},  // a full table still finds its own
  };
  for (const auto& c : cases) {
    SMenuVariable* made = nullptr;
    EXPECT_EQ(CaptureLog([&] { made = DefineVariable(c.m_Definition, menu); }), c.m_Log) << c.m_Definition;
    // A definition returns null exactly in the rows that expect a warning.
    EXPECT_EQ(made != nullptr, c.m_Log.empty()) << c.m_Definition;
  }
  EXPECT_EQ(g_NumRtVariables, MAX_RT_VARIABLES);
  EXPECT_EQ(g_NumInitVariables, MAX_INIT_VARIABLES);
  EXPECT_EQ(Text(rt), "5");
  EXPECT_EQ(FindVariable("Extra"), nullptr);
}

TEST_F(CMenuVariablesTest, InitVariablesLastOneFileRunTimeVariablesTheRun) {
  // Both kinds are defined in one script: Local is gone once ParseMenuFile returns, while $Kept
  // stays until ClearRtVariables.
  WriteScript("Test.menu", "def Local 1\ndef $Kept Yes\n");
  ParseMenuFile("Test.menu", Menu(1));
  EXPECT_EQ(FindVariable("Local"), nullptr);
  EXPECT_EQ(g_NumInitVariables, 0);
  EXPECT_EQ(Text(FindVariable("$Kept")), "Yes");
  ClearRtVariables();
  EXPECT_EQ(FindVariable("$Kept"), nullptr);
  EXPECT_EQ(g_NumRtVariables, 0);
}

}  // namespace
