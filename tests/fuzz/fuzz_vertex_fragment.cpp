// Any bytes as a vertex shader fragment file under any key: the generated
// text stays inside its buffer, ends where its length says, and goes to the
// assembler whole, as the display would hand it on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <d3dx8.h>

#include "FuzzFolder.h"
#include "VertexShaderCache.h"

namespace {

std::filesystem::path s_Folder;

}  // namespace

// The fragment is read from the working folder, so each run steps into the
// scratch folder and back: libFuzzer keeps its corpus paths relative to where it started.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  s_Folder = MakeFuzzFolder("vertex-fragment");
  std::filesystem::create_directories(s_Folder / "DxShaders");
  // The missing-file warning would only slow the runs down.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 16)) return 0;
  DWORD key;
  std::memcpy(&key, data, 4);
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(s_Folder);
  char name[32];
  std::snprintf(name, sizeof name, "DxShaders/VertexBas0%d.i", LightingKind(key));
  {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data + 4), static_cast<std::streamsize>(size - 4));
  }
  // The engine's buffer and a small one that cuts every text.
  static char text[VERTEX_SHADER_TEXT_SIZE + 16];
  for (int room : {VERTEX_SHADER_TEXT_SIZE, 40}) {
    std::memset(text, 0x5A, sizeof text);
    const int length = BuildVertexShaderText(key, text, room);
    if (length < 0) continue;
    if (length >= room || std::strlen(text) != static_cast<size_t>(length)) __builtin_trap();
    for (size_t i = static_cast<size_t>(room); i < sizeof text; ++i)
      if (text[i] != 0x5A) __builtin_trap();  // written past its room
    if (room == VERTEX_SHADER_TEXT_SIZE && length < VERTEX_SHADER_TEXT_SIZE - 1) {
      LPD3DXBUFFER code = nullptr, errors = nullptr;
      D3DXAssembleShader(text, static_cast<UINT>(length), 0, nullptr, &code, &errors);
      if (code) code->Release();
      if (errors) errors->Release();
    }
  }
  std::remove(name);
  std::filesystem::current_path(start);
  return 0;
}
