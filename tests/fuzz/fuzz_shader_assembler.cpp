// The shader assembler on arbitrary text: it either gives a token stream that
// starts with a version and ends with the end token, or an error text, never
// both and never a crash.
#include <d3dx8.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LPD3DXBUFFER code = nullptr;
  LPD3DXBUFFER errors = nullptr;
  const HRESULT hr = D3DXAssembleShader(data, static_cast<UINT>(size), 0, nullptr, &code, &errors);
  if (SUCCEEDED(hr)) {
    if (!code || errors || code->GetBufferSize() < 8 || code->GetBufferSize() % 4) __builtin_trap();
    const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
    const DWORD count = code->GetBufferSize() / 4;
    if ((tokens[0] & 0xFFFE0000u) != 0xFFFE0000u || tokens[count - 1] != D3DSIO_END) __builtin_trap();
  } else {
    if (code || !errors) __builtin_trap();
    const char* text = static_cast<const char*>(errors->GetBufferPointer());
    if (errors->GetBufferSize() == 0 || text[errors->GetBufferSize() - 1] != '\0' || std::strlen(text) == 0)
      __builtin_trap();
  }
  if (code) code->Release();
  if (errors) errors->Release();
  return 0;
}
