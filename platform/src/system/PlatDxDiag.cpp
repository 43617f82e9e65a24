// The DirectX diagnostics provider, automation strings and values, and the
// file version queries. The provider reports the DirectX this layer offers:
// Direct3D 8.1, no letter.
#include "PlatUnknown.h"
#include "PlatformLocal.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <dxdiag.h>
#include <winver.h>

template <>
inline const GUID* const PlatInterfaceId<IDxDiagContainer> = &IID_IDxDiagContainer;
template <>
inline const GUID* const PlatInterfaceId<IDxDiagProvider> = &IID_IDxDiagProvider;

namespace {

constexpr DWORD DX_MAJOR = 8;
constexpr DWORD DX_MINOR = 1;
// One space, not an empty string, so SysStringLen of the value GetProp hands out is 1.
const char* const DX_LETTER = " ";

// Exact, case-sensitive match. A shorter wide string stops the loop at its own terminator, so
// nothing beyond it is read: "dwDirectXVersion" against "dwDirectXVersionMajor" fails at index 16.
// The final test rejects a longer one.
bool SameName(LPCWSTR wide, const char* name) {
  if (!wide) return false;
  size_t i = 0;
  for (; name[i]; ++i)
    if (wide[i] != static_cast<WCHAR>(static_cast<unsigned char>(name[i]))) return false;
  return wide[i] == 0;
}

// The widened text is only a temporary, since SysAllocString makes its own copy. The caller owns
// the result; null means that one of the two allocations failed.
BSTR AllocAscii(const char* text) {
  const size_t n = std::strlen(text);
  WCHAR* wide = new (std::nothrow) WCHAR[n + 1];
  if (!wide) return nullptr;
  for (size_t i = 0; i <= n; ++i) wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
  BSTR out = SysAllocString(wide);
  delete[] wide;
  return out;
}

// kind 0 the root, 1 "DxDiag_SystemInfo".
class CDxDiagContainer : public CPlatUnknown<IDxDiagContainer> {
 public:
  explicit CDxDiagContainer(int kind) : m_Kind(kind) {}
  HRESULT GetNumberOfChildContainers(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = m_Kind == 0 ? 1 : 0;
    return S_OK;
  }
  HRESULT EnumChildContainerNames(DWORD index, LPWSTR name, DWORD size) override {
    if (m_Kind != 0 || index != 0) return E_INVALIDARG;
    return CopyName("DxDiag_SystemInfo", name, size);
  }
  // The child keeps no link to its parent, so the two can be released in either order. A null name
  // is refused by SameName.
  HRESULT GetChildContainer(LPCWSTR name, IDxDiagContainer** child) override {
    if (!child) return E_POINTER;
    *child = nullptr;
    if (m_Kind != 0 || !SameName(name, "DxDiag_SystemInfo")) return E_INVALIDARG;
    *child = new (std::nothrow) CDxDiagContainer(1);
    return *child ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetNumberOfProps(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = m_Kind == 1 ? 3 : 0;
    return S_OK;
  }
  HRESULT EnumPropNames(DWORD index, LPWSTR name, DWORD size) override {
    // The count 3 also stands in GetNumberOfProps and in the bound below, and GetProp tests each
    // name itself; a new property has to be added in all these places.
    static const char* const s_Names[] = {"dwDirectXVersionMajor", "dwDirectXVersionMinor", "szDirectXVersionLetter"};
    if (m_Kind != 1 || index >= 3) return E_INVALIDARG;
    return CopyName(s_Names[index], name, size);
  }
  HRESULT GetProp(LPCWSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    if (m_Kind != 1) return E_INVALIDARG;
    // Frees a string left from an earlier call, so the caller must pass an initialised VARIANT: a
    // stray VT_BSTR would free a garbage pointer. An unknown name still leaves the value emptied.
    VariantClear(value);
    if (SameName(name, "dwDirectXVersionMajor") || SameName(name, "dwDirectXVersionMinor")) {
      value->vt = VT_UI4;
      value->ulVal = SameName(name, "dwDirectXVersionMajor") ? DX_MAJOR : DX_MINOR;
      return S_OK;
    }
    if (SameName(name, "szDirectXVersionLetter")) {
      value->bstrVal = AllocAscii(DX_LETTER);
      if (!value->bstrVal) return E_OUTOFMEMORY;
      // Set only once the string exists; after a failed allocation the type stays zero and a later
      // VariantClear frees nothing.
      value->vt = VT_BSTR;
      return S_OK;
    }
    return E_INVALIDARG;
  }

 private:
  static HRESULT CopyName(const char* text, LPWSTR name, DWORD size) {
    const size_t n = std::strlen(text);
    // The size counts characters with the terminator: "DxDiag_SystemInfo" has 17, so 18 is the
    // least accepted. A smaller buffer is left untouched, not given a cut name.
    if (!name || size < n + 1) return E_INVALIDARG;
    for (size_t i = 0; i <= n; ++i) name[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    return S_OK;
  }
  int m_Kind;
};

class CDxDiagProvider : public CPlatUnknown<IDxDiagProvider> {
 public:
  HRESULT Initialize(DXDIAG_INIT_PARAMS* params) override {
    // The 32-bit record is 16 bytes; ours carries a wider pointer.
    if (!params || params->dwSize < 16 || params->dwDxDiagHeaderVersion != DXDIAG_DX9_SDK_VERSION) return E_INVALIDARG;
    m_Ready = true;
    return S_OK;
  }
  HRESULT GetRootContainer(IDxDiagContainer** root) override {
    if (!root) return E_POINTER;
    *root = nullptr;
    if (!m_Ready) return E_FAIL;  // CO_E_NOTINITIALIZED on the original
    *root = new (std::nothrow) CDxDiagContainer(0);
    return *root ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // Set by a successful Initialize, which must precede GetRootContainer; a later refused
  // Initialize does not reset it.
  bool m_Ready = false;
};

}  // namespace

HRESULT PlatCreateDxDiagProvider(REFIID iid, void** object) {
  CDxDiagProvider* provider = new (std::nothrow) CDxDiagProvider;
  if (!provider) return E_OUTOFMEMORY;
  const HRESULT hr = provider->QueryInterface(iid, object);
  // Gives up the creation reference. On success the caller's interface keeps the provider alive;
  // if the interface was refused, this destroys it.
  provider->Release();
  return hr;
}

BSTR SysAllocString(const WCHAR* text) {
  if (!text) return nullptr;
  size_t n = 0;
  while (text[n]) ++n;
  // The length lies before the text, as the original keeps it.
  char* block = static_cast<char*>(std::malloc(sizeof(UINT) + (n + 1) * sizeof(WCHAR)));
  if (!block) return nullptr;
  // Counted in characters without the terminator, which is what SysStringLen returns unchanged.
  const UINT length = static_cast<UINT>(n);
  std::memcpy(block, &length, sizeof(length));
  // Callers get a pointer past the length, not the start of the block, so only SysFreeString,
  // which steps back again, may free it.
  WCHAR* out = reinterpret_cast<WCHAR*>(block + sizeof(UINT));
  std::memcpy(out, text, (n + 1) * sizeof(WCHAR));
  return out;
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - sizeof(UINT));
}

UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  UINT length;
  std::memcpy(&length, reinterpret_cast<char*>(text) - sizeof(UINT), sizeof(length));
  return length;
}

void VariantInit(VARIANT* value) {
  if (value) std::memset(value, 0, sizeof(*value));
}

HRESULT VariantClear(VARIANT* value) {
  if (!value) return E_INVALIDARG;
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  // Zeroing the type along with the pointer means a second clear does not free the same string
  // again.
  std::memset(value, 0, sizeof(*value));
  return S_OK;
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  static const char s_Folder[] = "C:\\Windows\\System32";
  const UINT n = sizeof(s_Folder) - 1;
  // The folder has 19 characters: a size of 19 writes nothing and returns 20, the size needed,
  // while 20 copies it and returns 19. A result below the size passed therefore means success.
  if (!buffer || size <= n) return n + 1;
  std::memcpy(buffer, s_Folder, n + 1);
  return n;
}

// Every file is reported as having no version data, in line with the two queries below, which
// fail.
DWORD GetFileVersionInfoSizeA(LPCSTR, LPDWORD handle) {
  if (handle) *handle = 0;
  return 0;
}

BOOL GetFileVersionInfoA(LPCSTR, DWORD, DWORD, LPVOID) { return FALSE; }

BOOL VerQueryValueA(LPCVOID, LPCSTR, LPVOID* buffer, UINT* length) {
  if (buffer) *buffer = nullptr;
  if (length) *length = 0;
  return FALSE;
}
