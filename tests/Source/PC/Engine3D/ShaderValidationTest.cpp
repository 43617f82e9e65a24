// The start-up's trial of the texture-stage set-ups on devices that refuse
// some of them (through the device's validation hooks): each refusal sets its
// device-limitation flag, the basic one asks the "Too low 3D Card" question,
// and the reference vertex shader follows on the paths that have shaders.
#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include <cstdio>
#include <string>

#include "Dispx8.h"
#include "EngineWindowTest.h"
#include "KelBuiltInText.h"
#include "KelIni.h"
#include "Mot3dInit.h"
#include "ShaderValidation.h"
#include "VertexShaderCache.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Turns an operation number into its bit in the refusal masks, so several can be joined with |.
// D3DTOP_MODULATE is 4 and gives 0x10; D3DTOP_MULTIPLYADD is 25 and still fits in a DWORD.
constexpr DWORD Op(DWORD op) { return 1u << op; }

// The question as the player sees it, and the answer the test gives.
struct SQuestion {
  // Counts up across every validation in a test, so a second question in the same test reads 2.
  int m_Asked = 0;
  std::string m_Text, m_Caption;
  UINT m_Type = 0;
  // Yes by default, so a test that wants the player to stop must set IDNO itself.
  int m_Answer = IDYES;
};
SQuestion g_Question;

// Stands in for MessageBoxA. The texts are copied into strings, so a test can put the built-in
// texts back before it compares them.
int AnswerQuestion(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  ++g_Question.m_Asked;
  g_Question.m_Text = text;
  g_Question.m_Caption = caption;
  g_Question.m_Type = type;
  return g_Question.m_Answer;
}

class CShaderValidationTest : public CEngineWindowTest {
 protected:
  void SetUp() override {
    CEngineWindowTest::SetUp();
    g_Question = SQuestion();
    g_ValidationMessageBox = AnswerQuestion;
  }
  // The limits are global too; clearing them keeps one test's refusals out of the next.
  void TearDown() override {
    g_ValidationMessageBox = MessageBoxA;
    g_DeviceLimits = 0;
    CEngineWindowTest::TearDown();
  }
  // Both arguments are whole ini lines ending in a newline. The display lines go before the
  // [3dEngine] header and so stay in [Display]; without their newline they would swallow that
  // header.
  bool Start(const char* engine = "", const char* display = "") {
    const std::string ini = std::string("[Display]\nWidth = 320\nHeight = 240\nWindow = 1\n") + display +
                            "[3dEngine]\n1stTime = 0\n" + engine;
    return StartEngine(&ini, &m_Log);
  }
  // ValidateTextureStages on the started engine, its log in m_Log.
  int Validate() {
    // Capturing around this one call leaves nothing of the start-up in m_Log, so tests can compare
    // the whole log exactly.
    CaptureStdout();
    const int result = ValidateTextureStages();
    m_Log = GetCapturedStdout();
    return result;
  }
  std::string m_Log;
};

// The numbering goes from 4 to 6; there is no line for 5.
const char k_AllOnePass[] =
    "\tValidate 0: 1\n\tValidate 1: 1\n\tValidate 2: 1\n\tValidate 3: 1\n\tValidate 4: 1\n\tValidate 6: 1\n";

struct SPathCase {
  const char* m_Name;
  const char* m_Engine;
  const char* m_Display;
  bool m_ReferenceShader;
};

TEST_F(CShaderValidationTest, EveryPathValidatesEverySetUpInOnePass) {
  const SPathCase cases[] = {
      {"pretransformed", "T&L = 0\n", "", false},
      {"fixed function", "", "", true},
      {"pure device", "HwSupport = 2\n", "", false},
      {"reference device", "T&L = 2\n", "NoHard = 1\n", true},
  };
  // Each pass ends by deleting devices until the list is empty, so the next path starts from none.
  // The question count is not reset between paths, so it must stay 0 throughout.
  for (const SPathCase& c : cases) {
    ASSERT_TRUE(Start(c.m_Engine, c.m_Display)) << c.m_Name << m_Log;
    EXPECT_NE(m_Log.find(k_AllOnePass), std::string::npos) << c.m_Name << m_Log;
    EXPECT_EQ(m_Log.find("Too low"), std::string::npos) << c.m_Name;
    EXPECT_EQ(g_DeviceLimits, 0u) << c.m_Name;
    EXPECT_EQ(g_Question.m_Asked, 0) << c.m_Name;
    EXPECT_EQ(g_ReferenceVertexShader != 0, c.m_ReferenceShader) << c.m_Name;
    while (g_DeviceList) delete g_DeviceList;
  }
}

// The log is compared whole, so a case also proves that the set-ups it doesn't name still pass.
struct SRefusalCase {
  const char* m_Name;
  DWORD m_ColourOps, m_AlphaOps;  // what validation refuses
  DWORD m_Limits;
  const char* m_Log;
};

TEST_F(CShaderValidationTest, EachRefusalSetsItsFlag) {
  const SRefusalCase cases[] = {
      {"alpha select of argument 1 (0, and 6 with it)", 0, Op(D3DTOP_SELECTARG1),
       LIMIT_ALPHA_SELECT_CONSTANT | LIMIT_ALPHA_MULTIPLY_ADD,
       "\tValidate 0: 0\n\tValidate 1: 1\n\tValidate 2: 1\n\tValidate 3: 1\n\tValidate 4: 1\n\tValidate 6: 0\n"},
      {"alpha select of argument 2", 0, Op(D3DTOP_SELECTARG2), LIMIT_ALPHA_SELECT_CONSTANT,
       "\tValidate 0: 1\n\tValidate 1: 0\n\tValidate 2: 1\n\tValidate 3: 1\n\tValidate 4: 1\n\tValidate 6: 1\n"},
      {"alpha modulate", 0, Op(D3DTOP_MODULATE), LIMIT_ALPHA_MODULATE_CONSTANT,
       "\tValidate 0: 1\n\tValidate 1: 1\n\tValidate 2: 0\n\tValidate 3: 0\n\tValidate 4: 1\n\tValidate 6: 1\n"},
      // Unit 0's in set-up 4, unit 1's in set-up 6.
      {"alpha multiply-add", 0, Op(D3DTOP_MULTIPLYADD), LIMIT_ALPHA_MULTIPLY_ADD,
       "\tValidate 0: 1\n\tValidate 1: 1\n\tValidate 2: 1\n\tValidate 3: 1\n\tValidate 4: 0\n\tValidate 6: 0\n"},
      {"all of them", 0, Op(D3DTOP_SELECTARG1) | Op(D3DTOP_SELECTARG2) | Op(D3DTOP_MODULATE) | Op(D3DTOP_MULTIPLYADD),
       LIMIT_ALPHA_SELECT_CONSTANT | LIMIT_ALPHA_MODULATE_CONSTANT | LIMIT_ALPHA_MULTIPLY_ADD,
       "\tValidate 0: 0\n\tValidate 1: 0\n\tValidate 2: 0\n\tValidate 3: 0\n\tValidate 4: 0\n\tValidate 6: 0\n"},
      {"a colour operation no set-up uses", Op(D3DTOP_ADD), 0, 0, k_AllOnePass},
  };
  ASSERT_TRUE(Start()) << m_Log;
  // One engine serves all the cases, so each validation has to start its flags afresh: the last
  // case expects 0 right after one that set three. Both masks are written on every pass so that no
  // earlier refusal lingers.
  for (const SRefusalCase& c : cases) {
    PlatD3DTestHooks().m_RefuseColorOps = c.m_ColourOps;
    PlatD3DTestHooks().m_RefuseAlphaOps = c.m_AlphaOps;
    // A refused alpha operation is a limitation, not a failure: the result stays 0 and the
    // reference shader is still made.
    EXPECT_EQ(Validate(), 0) << c.m_Name;
    EXPECT_EQ(m_Log, c.m_Log) << c.m_Name;
    EXPECT_EQ(g_DeviceLimits, c.m_Limits) << c.m_Name;
    EXPECT_EQ(g_Question.m_Asked, 0) << c.m_Name;
    EXPECT_NE(g_ReferenceVertexShader, 0u) << c.m_Name;
  }
}

TEST_F(CShaderValidationTest, ATooWeakCardAsksAndGoesOnOnlyOnYes) {
  ASSERT_TRUE(Start()) << m_Log;
  // Set only after a start with nothing refused, so the count below belongs to Validate alone.
  PlatD3DTestHooks().m_RefuseColorOps = Op(D3DTOP_MODULATE);
  EXPECT_EQ(Validate(), 0);
  EXPECT_EQ(g_Question.m_Asked, 1);
  EXPECT_EQ(g_Question.m_Caption, "Too low 3D Card");
  EXPECT_EQ(g_Question.m_Text,
            "Your 3D video card doesn't support the capabilities needed for the game.\n"
            "You can try to start anyway, but it will probably not work.\n"
            "So do you want to continue ?\n"
            "(Then if you can't see anything, just press 'escape' key)");
  EXPECT_EQ(g_Question.m_Type, static_cast<UINT>(MB_YESNO | MB_ICONWARNING));
  // Every later set-up modulates the colour too.
  EXPECT_EQ(g_DeviceLimits, static_cast<DWORD>(LIMIT_TOO_WEAK_CARD | LIMIT_ALPHA_SELECT_CONSTANT |
                                               LIMIT_ALPHA_MODULATE_CONSTANT | LIMIT_ALPHA_MULTIPLY_ADD));
  EXPECT_EQ(m_Log, "\tValidate 0: 0\n\tValidate 1: 0\n\tValidate 2: 0\n\tValidate 3: 0\n\tValidate 4: 0\n\tValidate 6: 0\n");

  // On no, validation ends before the first numbered set-up: the log is empty and only the
  // weak-card flag is set, the three alpha flags of the previous run being gone.
  g_Question.m_Answer = IDNO;
  EXPECT_EQ(Validate(), static_cast<int>(E_FAIL));
  EXPECT_EQ(g_Question.m_Asked, 2);
  EXPECT_EQ(m_Log, "");
  EXPECT_EQ(g_DeviceLimits, static_cast<DWORD>(LIMIT_TOO_WEAK_CARD));
}

TEST_F(CShaderValidationTest, TheQuestionSpeaksTheLoadedLanguage) {
  ASSERT_TRUE(Start()) << m_Log;
  g_TooLow3dCardText = "Carte trop faible, continuer ?";
  g_TooLow3dCardCaption = "Carte 3D";
  PlatD3DTestHooks().m_RefuseColorOps = Op(D3DTOP_MODULATE);
  EXPECT_EQ(Validate(), 0);
  // Restored before the checks, which read the copies kept in g_Question.
  ResetBuiltInTexts();
  EXPECT_EQ(g_Question.m_Caption, "Carte 3D");
  EXPECT_EQ(g_Question.m_Text, "Carte trop faible, continuer ?");
}

TEST_F(CShaderValidationTest, ThePlayerWhoStopsStopsTheStartUp) {
  g_Question.m_Answer = IDNO;
  // Refused before Start this time, so the question comes up inside the start-up and the answer no
  // makes StartEngine fail.
  PlatD3DTestHooks().m_RefuseColorOps = Op(D3DTOP_MODULATE);
  EXPECT_FALSE(Start());
  EXPECT_EQ(g_Question.m_Asked, 1);
  EXPECT_EQ(m_Log.find("\tValidate"), std::string::npos) << m_Log;
}

TEST_F(CShaderValidationTest, ADamagedReferenceShaderIsTheResult) {
  ASSERT_TRUE(Start()) << m_Log;
  // The length is given because the data holds zero bytes; without it the string would end after
  // five of the eight. Writing after Start shows that Validate reads the file again.
  WriteFile("DxShaders/VertexRef02.vso", std::string("\x01\x01\xFE\xFF\x07\x00\x00\x00", 8));
  const int result = Validate();
  EXPECT_LT(result, 0);
  // The start had made a shader, so the failed reload must leave 0 and not the earlier handle. The
  // set-ups are still all tried and logged.
  EXPECT_EQ(g_ReferenceVertexShader, 0u);
  EXPECT_NE(m_Log.find(k_AllOnePass), std::string::npos) << m_Log;
  EXPECT_NE(m_Log.find("Error: can't create the reference vertex shader 'DxShaders\\VertexRef02.vso'"),
            std::string::npos)
      << m_Log;
}

TEST_F(CShaderValidationTest, TheUnitsAreLeftAsTheyWere) {
  ASSERT_TRUE(Start()) << m_Log;
  // m_TssValue is one flat array with NUM_STAGE_STATES entries per unit, so unit 0's index is just
  // the state number.
  const int colourOp1 = 1 * CDispX8::NUM_STAGE_STATES + D3DTSS_COLOROP;
  const int alphaOp0 = D3DTSS_ALPHAOP;
  // Neither operation is Direct3D's default for its unit, so a validation that merely reset the
  // units to defaults would be caught.
  g_Display->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_ADD);
  g_Display->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
  g_Display->SetTexture(1, nullptr);
  EXPECT_EQ(Validate(), 0);
  EXPECT_EQ(g_Display->m_TssValue[alphaOp0], static_cast<DWORD>(D3DTOP_ADD));
  EXPECT_EQ(g_Display->m_TssValue[colourOp1], static_cast<DWORD>(D3DTOP_SUBTRACT));
  // The device is asked as well as the display's own record, since putting back only one of them
  // would leave the two disagreeing.
  DWORD value = 0;
  ASSERT_EQ(g_Display->m_Device->GetTextureStageState(1, D3DTSS_COLOROP, &value), D3D_OK);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_SUBTRACT));
  ASSERT_EQ(g_Display->m_Device->GetTextureStageState(0, D3DTSS_ALPHAOP, &value), D3D_OK);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_ADD));
  EXPECT_EQ(g_Display->m_Textures[1], nullptr);
}

}  // namespace
