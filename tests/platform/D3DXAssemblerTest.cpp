/*
 * Feeds short shader texts to D3DXAssembleShader and compares what comes back: the exact tokens
 * for good source, the line number in the message for bad source. Assemble turns one call into a
 * plain value and releases both buffers, so the table tests handle no COM objects. Tests that need
 * a length shorter than the string, or a small output buffer, call the D3DX function directly.
 */
#include <d3dx8.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct SAssembled {
  HRESULT m_Result;
  std::vector<DWORD> m_Tokens;
  std::string m_Errors;
};

SAssembled Assemble(const std::string& text) {
  SAssembled out;
  LPD3DXBUFFER code = nullptr;
  LPD3DXBUFFER errors = nullptr;
  // Both pointers start as null because either buffer may be missing after the call. The contents
  // are copied before Release, since the buffer memory belongs to the D3DX object.
  out.m_Result = D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), 0, nullptr, &code, &errors);
  if (code) {
    const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
    // GetBufferSize counts bytes and a token is a four-byte DWORD, so a 20-byte buffer becomes 5
    // tokens.
    out.m_Tokens.assign(tokens, tokens + code->GetBufferSize() / 4);
    code->Release();
  }
  if (errors) {
    out.m_Errors = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  return out;
}

struct SValidCase {
  const char* m_Text;
  std::vector<DWORD> m_Tokens;
};

TEST(D3DXAssemblerTest, AssemblesValidSources) {
  // Expected streams open with the version token and close with 0xFFFF; comments and blank lines
  // leave no trace. Both spellings, vs.1.1 and vs_1_1, give 0xFFFE0101. The numbers of a def
  // appear as float bits: 1.0 is 0x3F800000 and -1 is 0xBF800000.
  const SValidCase cases[] = {
      {"vs.1.1\nmov oPos, v0\n", {0xFFFE0101, 0x01, 0xC00F0000, 0x90E40000, 0xFFFF}},
      {"; a comment line\nvs_1_1 // spelled with underscores\n\ndp4 oPos.x, v0, c[0]\n"
       "mov oD0, c[a0.x + 4].xxxw\nmov oT0.xy, -v7.y\n",
       {0xFFFE0101, 0x09, 0xC0010000, 0x90E40000, 0xA0E40000, 0x01, 0xD00F0000, 0xA0C02004, 0x01, 0xE0030000,
        0x91550007, 0xFFFF}},
      {"ps.1.1\ntex t0\nmul_x2 r0, t0, v0\n+mov r0.a, -v0_bias\n",
       {0xFFFF0101, 0x42, 0xB00F0000, 0x05, 0x810F0000, 0xB0E40000, 0x90E40000, 0x40000001, 0x80080000, 0x93E40000,
        0xFFFF}},
      {"ps.1.4\ndef c0, 1.0, 0.5, 0, -1\ntexld r0, t0\nphase\ntexld r1, r0\ncmp_sat r0, r1, c0, 1-r0\n",
       {0xFFFF0104, 0x51,       0xA00F0000, 0x3F800000, 0x3F000000, 0x00000000, 0xBF800000,
        0x42,       0x800F0000, 0xB0E40000, 0xFFFD,     0x42,       0x800F0001, 0x80E40000,
        0x58,       0x801F0000, 0x80E40001, 0xA0E40000, 0x86E40000, 0xFFFF}},
      {"ps.1.3 /* a block\n comment */ \ntexm3x2depth t1, t0_bx2\n",
       {0xFFFF0103, 0x54, 0xB00F0001, 0xB4E40000, 0xFFFF}},
  };
  for (const SValidCase& c : cases) {
    SCOPED_TRACE(c.m_Text);
    const SAssembled a = Assemble(c.m_Text);
    EXPECT_EQ(a.m_Result, D3D_OK);
    EXPECT_EQ(a.m_Errors, "");
    EXPECT_EQ(a.m_Tokens, c.m_Tokens);
  }
}

struct SInvalidCase {
  const char* m_Text;
  const char* m_Line;  // the line the message names
};

TEST(D3DXAssemblerTest, NamesTheLineOfEachFault) {
  const SInvalidCase cases[] = {
      {"mov r0, v0\n", "(1)"},                      // no version first
      {"", "(1)"},                                  // nothing at all
      {"vs.1.1\nmov r0, v0\nfoo r0, r1\n", "(3)"},  // unknown instruction
      {"vs.1.1\nmov r12, v0\n", "(2)"},             // beyond the temporaries
      {"vs.1.1\nmov c0, v0\n", "(2)"},              // constants are read-only
      {"vs.1.1\nmov r0\n", "(2)"},                  // operand count
      {"ps.1.1\ntexld r0, t0\n", "(2)"},            // ps.1.4 instruction
      {"ps.1.4\nmov r0, v0_foo\n", "(2)"},          // unknown source modifier
      {"vs.1.1\n\nmov_sat r0, v0\n", "(3)"},        // instruction modifiers are for pixel shaders
      {"ps.1.1\ndef c0, 1, 2, x, 4\n", "(2)"},      // a value that is no number
      {"vs.1.1\nmov r0.zx, v0\n", "(2)"},           // mask out of order
      {"vs.1.1\nmov oPos, v0.xq\n", "(2)"},         // bad swizzle
      {"ps.1.1\n+mov r0, v0\n", "(2)"},             // co-issue with nothing before
      {"ps.1.1\nmov r0, c[a0.x]\n", "(2)"},         // relative addressing in a pixel shader
      {"vs.2.0\nmov r0, v0\n", "(1)"},              // version we do not take
  };
  for (const SInvalidCase& c : cases) {
    SCOPED_TRACE(c.m_Text);
    const SAssembled a = Assemble(c.m_Text);
    EXPECT_TRUE(FAILED(a.m_Result));
    // A failed assembly must hand over no partial code, even where the lines before the fault were
    // good.
    EXPECT_TRUE(a.m_Tokens.empty());
    EXPECT_NE(a.m_Errors.find(c.m_Line), std::string::npos) << a.m_Errors;
    EXPECT_NE(a.m_Errors.find("error"), std::string::npos);
  }
}

TEST(D3DXAssemblerTest, ReportsEveryFaultAndStopsAtTheGivenLength) {
  const SAssembled a = Assemble("vs.1.1\nfoo\nmov r0\nmov r0, v0\n");
  EXPECT_NE(a.m_Errors.find("(2)"), std::string::npos);
  EXPECT_NE(a.m_Errors.find("(3)"), std::string::npos);
  const std::string text = "vs.1.1\nmov r0, v0\ngarbage beyond the length";
  LPD3DXBUFFER code = nullptr;
  // 18 is the 7 characters of "vs.1.1\n" plus the 11 of "mov r0, v0\n". Reading on into "garbage"
  // would make the call fail.
  EXPECT_EQ(D3DXAssembleShader(text.data(), 18, 0, nullptr, &code, nullptr), D3D_OK);
  ASSERT_NE(code, nullptr);
  // Five tokens: the version, mov, its destination, its source and the end token.
  EXPECT_EQ(code->GetBufferSize(), 5u * 4u);
  code->Release();
}

TEST(D3DXAssemblerTest, ErrorStringsNameKnownCodes) {
  char text[64];
  D3DXGetErrorStringA(D3DERR_DEVICELOST, text, sizeof(text));
  EXPECT_STREQ(text, "D3DERR_DEVICELOST");
  D3DXGetErrorStringA(static_cast<HRESULT>(0x80001234), text, sizeof(text));
  EXPECT_STREQ(text, "Unknown error 0x80001234");
  // With room for 8 characters the name is cut to 7, leaving the last place for the terminator
  // that strlen needs.
  D3DXGetErrorStringA(D3DERR_CONFLICTINGTEXTUREPALETTE, text, 8);
  EXPECT_EQ(std::strlen(text), 7u);
}

}  // namespace
