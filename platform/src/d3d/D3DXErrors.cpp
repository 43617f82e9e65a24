// Buffers and result-code texts of the D3DX helpers.
#include <d3dx8.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "PlatUnknown.h"

namespace {

// A block of bytes behind the ID3DXBuffer interface, with the object's lifetime left to
// CPlatUnknown. The size is fixed at construction, so the pointer handed out stays valid as long
// as the object does.
class CD3DXBuffer : public CPlatUnknown<ID3DXBuffer> {
 public:
  // The vector zero-fills its bytes, so a new buffer never shows old memory.
  explicit CD3DXBuffer(DWORD size) : m_Data(size) {}
  void* GetBufferPointer() override { return m_Data.data(); }
  DWORD GetBufferSize() override { return static_cast<DWORD>(m_Data.size()); }

 private:
  // Private, so the object can't be put on the stack or deleted directly by its users.
  ~CD3DXBuffer() override = default;
  std::vector<BYTE> m_Data;
};

struct SResultText {
  HRESULT m_Code;
  const char* m_Text;
};

// The # operator takes the argument before macro expansion, so RESULT_TEXT(E_FAIL) gives the code
// and the text "E_FAIL", not the number behind it.
#define RESULT_TEXT(code) \
  { code, #code }
// Searched from the top, and the first entry with an equal code wins.
const SResultText RESULT_TEXTS[] = {
    RESULT_TEXT(S_OK),
    RESULT_TEXT(S_FALSE),
    RESULT_TEXT(E_FAIL),
    RESULT_TEXT(E_OUTOFMEMORY),
    RESULT_TEXT(E_INVALIDARG),
    RESULT_TEXT(E_NOTIMPL),
    RESULT_TEXT(E_NOINTERFACE),
    RESULT_TEXT(E_POINTER),
    RESULT_TEXT(D3DERR_WRONGTEXTUREFORMAT),
    RESULT_TEXT(D3DERR_UNSUPPORTEDCOLOROPERATION),
    RESULT_TEXT(D3DERR_UNSUPPORTEDCOLORARG),
    RESULT_TEXT(D3DERR_UNSUPPORTEDALPHAOPERATION),
    RESULT_TEXT(D3DERR_UNSUPPORTEDALPHAARG),
    RESULT_TEXT(D3DERR_TOOMANYOPERATIONS),
    RESULT_TEXT(D3DERR_CONFLICTINGTEXTUREFILTER),
    RESULT_TEXT(D3DERR_UNSUPPORTEDFACTORVALUE),
    RESULT_TEXT(D3DERR_CONFLICTINGRENDERSTATE),
    RESULT_TEXT(D3DERR_UNSUPPORTEDTEXTUREFILTER),
    RESULT_TEXT(D3DERR_CONFLICTINGTEXTUREPALETTE),
    RESULT_TEXT(D3DERR_DRIVERINTERNALERROR),
    RESULT_TEXT(D3DERR_NOTFOUND),
    RESULT_TEXT(D3DERR_MOREDATA),
    RESULT_TEXT(D3DERR_DEVICELOST),
    RESULT_TEXT(D3DERR_DEVICENOTRESET),
    RESULT_TEXT(D3DERR_NOTAVAILABLE),
    RESULT_TEXT(D3DERR_OUTOFVIDEOMEMORY),
    RESULT_TEXT(D3DERR_INVALIDDEVICE),
    RESULT_TEXT(D3DERR_INVALIDCALL),
    RESULT_TEXT(D3DERR_DRIVERINVALIDCALL),
    RESULT_TEXT(D3DXERR_CANNOTMODIFYINDEXBUFFER),
    RESULT_TEXT(D3DXERR_INVALIDMESH),
    RESULT_TEXT(D3DXERR_CANNOTATTRSORT),
    RESULT_TEXT(D3DXERR_SKINNINGNOTSUPPORTED),
    RESULT_TEXT(D3DXERR_TOOMANYINFLUENCES),
    RESULT_TEXT(D3DXERR_INVALIDDATA),
    RESULT_TEXT(D3DXERR_LOADEDMESHASNODATA),
};
#undef RESULT_TEXT

}  // namespace

// The caller owns the new buffer and must release it. A size of 0 is accepted, but its data
// pointer may then be null.
HRESULT D3DXCreateBuffer(DWORD numBytes, LPD3DXBUFFER* ppBuffer) {
  if (!ppBuffer) return D3DERR_INVALIDCALL;
  *ppBuffer = new CD3DXBuffer(numBytes);
  return D3D_OK;
}

// The text is the name of the code, not a description. snprintf cuts it to length and always
// terminates it, which needs room for at least one character, hence the check for 0.
HRESULT D3DXGetErrorStringA(HRESULT hr, LPSTR buffer, UINT length) {
  if (!buffer || length == 0) return D3DERR_INVALIDCALL;
  for (const SResultText& entry : RESULT_TEXTS) {
    if (entry.m_Code == hr) {
      std::snprintf(buffer, length, "%s", entry.m_Text);
      return D3D_OK;
    }
  }
  // An unlisted code still succeeds and gives its eight hex digits: -1 becomes "Unknown error
  // 0xFFFFFFFF".
  std::snprintf(buffer, length, "Unknown error 0x%08X", static_cast<unsigned>(hr));
  return D3D_OK;
}
