/*
 * Keeps named byte blocks in memory and serves them through the Win32 resource calls.
 * PlatAddResource fills the table, FindResourceA returns a pointer to an entry, and LoadResource
 * passes that same pointer on to LockResource. Entries stay put until PlatClearResources, which
 * ends every handle and data pointer given out.
 */
#include <libloaderapi.h>

#include <crtstring.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct HRSRC__ {
  std::string m_Name;
  std::string m_Type;
  std::vector<BYTE> m_Bytes;
};

namespace {

std::mutex s_Lock;
// Callers hold s_Lock. The vector is never deleted, so it outlasts static destructors, and
// unique_ptr keeps entry addresses fixed while it grows.
std::vector<std::unique_ptr<HRSRC__>>& Table() {
  static auto* table = new std::vector<std::unique_ptr<HRSRC__>>;
  return *table;
}

HRSRC__* Find(LPCSTR name, LPCSTR type) {
  for (auto& r : Table())
    if (_stricmp(r->m_Name.c_str(), name) == 0 && _stricmp(r->m_Type.c_str(), type) == 0) return r.get();
  return nullptr;
}

}  // namespace

HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type) {
  if (!name || !type) return nullptr;
  std::lock_guard<std::mutex> lock(s_Lock);
  return Find(name, type);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

LPVOID LockResource(HGLOBAL loaded) {
  auto* r = static_cast<HRSRC__*>(loaded);
  return r ? r->m_Bytes.data() : nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC resource) { return resource ? DWORD(resource->m_Bytes.size()) : 0; }

BOOL FreeResource(HGLOBAL) { return FALSE; }

void PlatAddResource(LPCSTR name, LPCSTR type, const void* data, DWORD size) {
  std::lock_guard<std::mutex> lock(s_Lock);
  HRSRC__* r = Find(name, type);
  // A known name and type, ignoring case, keeps its entry and handle; only the bytes are replaced.
  if (!r) {
    Table().push_back(std::make_unique<HRSRC__>());
    r = Table().back().get();
    r->m_Name = name;
    r->m_Type = type;
  }
  const BYTE* bytes = static_cast<const BYTE*>(data);
  r->m_Bytes.assign(bytes, bytes + size);
}

void PlatClearResources() {
  std::lock_guard<std::mutex> lock(s_Lock);
  Table().clear();
}
