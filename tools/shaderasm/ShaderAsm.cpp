// shaderasm: assembles shader text into the token files the game loads.
//   shaderasm IN OUT    vs.1.1 or ps.1.1 to ps.1.4 text into OUT
// The same assembler as the game's run-time one, so a file that builds here
// loads there. Tokens are written as little-endian 32-bit words. A fault is
// reported as "IN(line): error: ..." and nothing is written.
#include <byteorder.h>
#include <d3dx8.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: shaderasm IN OUT\n"
               "Assembles vs.1.1 or ps.1.1 to ps.1.4 text IN into the token file OUT.\n");
}

bool ReadWhole(const char* path, std::string* text) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text->append(buffer, got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  if (argc != 3) {
    Usage(stderr);
    return 2;
  }
  std::string text;
  if (!ReadWhole(argv[1], &text)) {
    std::fprintf(stderr, "shaderasm: can't read '%s'\n", argv[1]);
    return 1;
  }
  LPD3DXBUFFER code = nullptr;
  LPD3DXBUFFER errors = nullptr;
  const HRESULT hr = D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), 0, nullptr, &code, &errors);
  if (FAILED(hr)) {
    // Each error line starts with "(line)": prefix the file name.
    const char* message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    for (const char* line = message; *line;) {
      const char* end = std::strchr(line, '\n');
      const int length = end ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
      std::fprintf(stderr, "%s%.*s\n", argv[1], length, line);
      line += length + (end ? 1 : 0);
    }
    if (errors) errors->Release();
    return 1;
  }
  if (errors) errors->Release();
  const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
  const DWORD count = code->GetBufferSize() / 4;
  std::string bytes(count * 4, '\0');
  for (DWORD i = 0; i < count; ++i) WriteLe32(&bytes[i * 4], tokens[i]);
  code->Release();
  FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    if (out) std::fclose(out);
    std::remove(argv[2]);
    std::fprintf(stderr, "shaderasm: can't write '%s'\n", argv[2]);
    return 1;
  }
  if (std::fclose(out) != 0) {
    std::remove(argv[2]);
    std::fprintf(stderr, "shaderasm: can't write '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}
