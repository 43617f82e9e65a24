// Shader tokens assembled from text for tests of the device, its vertex and
// pixel shader runners and the engine parts that load shader files.
#pragma once

#include <d3dx8.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// The tokens of the text; empty, failing the test with the assembler's
// errors, when it does not assemble.
inline std::vector<DWORD> AssembleTokens(const std::string& text) {
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  const HRESULT hr = D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), 0, nullptr, &code, &errors);
  std::vector<DWORD> tokens;
  if (SUCCEEDED(hr) && code) {
    const DWORD* p = static_cast<const DWORD*>(code->GetBufferPointer());
    tokens.assign(p, p + code->GetBufferSize() / sizeof(DWORD));
  }
  EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "") << text;
  if (code) code->Release();
  if (errors) errors->Release();
  return tokens;
}
