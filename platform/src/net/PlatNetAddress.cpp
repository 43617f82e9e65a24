/*
 * Keeps a provider and a list of named, typed components as raw bytes, and turns the whole into a
 * one-line URL text and back. AddComponent is where a component gets in: it checks name, size and
 * type and brings both string types to one wide form, so the readers can rely on the stored sizes
 * and the closing NUL. The getters with a caller's buffer report the size needed when it is too
 * small. Hostname, Port and SetHostAndPort are the network layer's short way to the same
 * components. BuildFromURLA fills a second object first, so a bad URL changes nothing here.
 */
#include "PlatNetAddress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const size_t MAX_COMPONENT_NAME = 256;
const size_t MAX_COMPONENT_DATA = 1024;

// Returns limit when no NUL comes before it, so a caller that accepts n characters passes n + 1
// and takes a result above n as too long.
size_t WideLength(const WCHAR* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

// Goes through unsigned char so that bytes from 0x80 up become 0x80 to 0xFF instead of being
// sign-extended. The extra element is the NUL.
std::vector<WCHAR> Widen(const char* text, size_t n) {
  std::vector<WCHAR> wide(n + 1, 0);
  for (size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return wide;
}

// The stored name's NUL takes part in the comparison, so "port" does not match "ports", and b is
// not read past its own end. Case counts.
bool SameName(const std::vector<WCHAR>& a, const WCHAR* b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
  return false;
}

// Keeps the low byte of each character and stops at a NUL or after n.
std::string Narrow(const WCHAR* text, size_t n) {
  std::string out;
  for (size_t i = 0; i < n && text[i]; ++i) out += static_cast<char>(text[i] & 0xFF);
  return out;
}

}  // namespace

const CPlatNetAddress::SComponent* CPlatNetAddress::Find(const WCHAR* name) const {
  for (const SComponent& c : m_Components)
    if (SameName(c.m_Name, name)) return &c;
  return nullptr;
}

HRESULT CPlatNetAddress::Clear() {
  m_HasProvider = false;
  m_Provider = GUID{};
  m_Components.clear();
  return DPN_OK;
}

HRESULT CPlatNetAddress::GetSP(GUID* provider) {
  if (!provider) return DPNERR_INVALIDPOINTER;
  if (!m_HasProvider) return DPNERR_DOESNOTEXIST;
  *provider = m_Provider;
  return DPN_OK;
}

HRESULT CPlatNetAddress::SetSP(const GUID* provider) {
  if (!provider) return DPNERR_INVALIDPOINTER;
  if (*provider != CLSID_DP8SP_TCPIP) return DPNERR_DOESNOTEXIST;
  m_Provider = *provider;
  m_HasProvider = true;
  return DPN_OK;
}

HRESULT CPlatNetAddress::GetNumComponents(DWORD* count) {
  if (!count) return DPNERR_INVALIDPOINTER;
  *count = static_cast<DWORD>(m_Components.size());
  return DPN_OK;
}

HRESULT CPlatNetAddress::AddComponent(const WCHAR* name, const void* data, DWORD size, DWORD dataType) {
  if (!name || (!data && size)) return DPNERR_INVALIDPOINTER;
  // A name of 256 characters passes; one of 257 or more measures 257 and is refused, as an empty
  // one is.
  const size_t nameLength = WideLength(name, MAX_COMPONENT_NAME + 1);
  if (nameLength == 0 || nameLength > MAX_COMPONENT_NAME || size > MAX_COMPONENT_DATA) return DPNERR_INVALIDPARAM;
  SComponent c;
  c.m_Name.assign(name, name + nameLength + 1);
  c.m_Type = dataType;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  switch (dataType) {
    case DPNA_DATATYPE_STRING: {
      // Kept with its NUL whatever the caller counted.
      if (size % sizeof(WCHAR)) return DPNERR_INVALIDPARAM;
      const WCHAR* text = static_cast<const WCHAR*>(data);
      // The size is in bytes and the text may lack its NUL. With two-byte characters, "ab" given
      // as 4 bytes is stored as 6.
      const size_t n = size ? WideLength(text, size / sizeof(WCHAR)) : 0;
      c.m_Data.resize((n + 1) * sizeof(WCHAR), 0);
      if (n) std::memcpy(c.m_Data.data(), text, n * sizeof(WCHAR));
      break;
    }
    // Stored wide under DPNA_DATATYPE_STRING, so GetComponentByName reports that type and the wide
    // size, not what the caller passed in.
    case DPNA_DATATYPE_STRING_ANSI: {
      const char* text = static_cast<const char*>(data);
      const size_t n = size ? strnlen(text, size) : 0;
      const std::vector<WCHAR> wide = Widen(text, n);
      c.m_Type = DPNA_DATATYPE_STRING;
      c.m_Data.resize(wide.size() * sizeof(WCHAR));
      std::memcpy(c.m_Data.data(), wide.data(), c.m_Data.size());
      break;
    }
    case DPNA_DATATYPE_DWORD:
      if (size != sizeof(DWORD)) return DPNERR_INVALIDPARAM;
      c.m_Data.assign(bytes, bytes + size);
      break;
    case DPNA_DATATYPE_GUID:
      if (size != sizeof(GUID)) return DPNERR_INVALIDPARAM;
      c.m_Data.assign(bytes, bytes + size);
      break;
    case DPNA_DATATYPE_BINARY: c.m_Data.assign(bytes, bytes + size); break;
    default: return DPNERR_INVALIDPARAM;
  }
  // A name occurs once in the list: adding it again replaces the value in its old place, whatever
  // its type was.
  for (SComponent& old : m_Components) {
    if (SameName(old.m_Name, name)) {
      old = std::move(c);
      return DPN_OK;
    }
  }
  m_Components.push_back(std::move(c));
  return DPN_OK;
}

HRESULT CPlatNetAddress::GetComponentByName(const WCHAR* name, void* buffer, DWORD* size, DWORD* dataType) {
  if (!name || !size || !dataType) return DPNERR_INVALIDPOINTER;
  const SComponent* c = Find(name);
  if (!c) return DPNERR_DOESNOTEXIST;
  *dataType = c->m_Type;
  const DWORD need = static_cast<DWORD>(c->m_Data.size());
  // The type is already written by now, so a first call with a null buffer learns both type and
  // size and a second one fetches the data.
  if (!buffer || *size < need) {
    *size = need;
    return DPNERR_BUFFERTOOSMALL;
  }
  if (need) std::memcpy(buffer, c->m_Data.data(), need);
  *size = need;
  return DPN_OK;
}

// Joins the components in the order they were added, for example "tcpip:hostname=lan;port=5000".
// Without a provider the text starts with "none:".
std::string CPlatNetAddress::Url() const {
  std::string url = m_HasProvider ? "tcpip:" : "none:";
  bool first = true;
  for (const SComponent& c : m_Components) {
    if (!first) url += ';';
    first = false;
    url += Narrow(c.m_Name.data(), c.m_Name.size());
    url += '=';
    char text[64];
    switch (c.m_Type) {
      case DPNA_DATATYPE_STRING:
        url += Narrow(reinterpret_cast<const WCHAR*>(c.m_Data.data()), c.m_Data.size() / sizeof(WCHAR));
        break;
      case DPNA_DATATYPE_DWORD: {
        DWORD v = 0;
        std::memcpy(&v, c.m_Data.data(), sizeof v);
        std::snprintf(text, sizeof text, "%u", v);
        url += text;
        break;
      }
      default:
        // GUIDs and binary data as hex bytes, so the text stays one line.
        url += '#';
        for (BYTE b : c.m_Data) {
          std::snprintf(text, sizeof text, "%02X", b);
          url += text;
        }
        break;
    }
  }
  return url;
}

HRESULT CPlatNetAddress::GetURLA(CHAR* url, DWORD* length) {
  if (!length) return DPNERR_INVALIDPOINTER;
  const std::string text = Url();
  const DWORD need = static_cast<DWORD>(text.size() + 1);
  if (!url || *length < need) {
    *length = need;
    return DPNERR_BUFFERTOOSMALL;
  }
  std::memcpy(url, text.c_str(), need);
  *length = need;
  return DPN_OK;
}

HRESULT CPlatNetAddress::BuildFromURLA(const CHAR* url) {
  if (!url) return DPNERR_INVALIDPOINTER;
  std::string text(url);
  std::string body;
  if (text.rfind("tcpip:", 0) == 0) {
    body = text.substr(6);
  } else if (text.rfind("none:", 0) == 0) {
    body = text.substr(5);
  } else {
    return DPNERR_INVALIDURL;
  }
  // Parsed into a separate object that is taken over at the end; an early return leaves this
  // address as it was.
  CPlatNetAddress built;
  if (text[0] == 't') built.SetSP(&CLSID_DP8SP_TCPIP);
  size_t at = 0;
  while (at < body.size()) {
    size_t end = body.find(';', at);
    if (end == std::string::npos) end = body.size();
    const std::string item = body.substr(at, end - at);
    // Steps over the semicolon. For the last item this lands past the end of body and ends the
    // loop.
    at = end + 1;
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) return DPNERR_INVALIDURL;
    const std::vector<WCHAR> name = Widen(item.c_str(), eq);
    const std::string value = item.substr(eq + 1);
    HRESULT hr;
    // The port is the one component stored as a number, because Port reads nothing but a DWORD.
    // Trailing characters, as in "80x", make the URL invalid.
    if (item.compare(0, eq, "port") == 0) {
      char* stop = nullptr;
      const unsigned long port = std::strtoul(value.c_str(), &stop, 10);
      if (value.empty() || *stop || port > 0xFFFFFFFFul) return DPNERR_INVALIDURL;
      const DWORD v = static_cast<DWORD>(port);
      hr = built.AddComponent(name.data(), &v, sizeof v, DPNA_DATATYPE_DWORD);
    } else {
      hr = built.AddComponent(name.data(), value.c_str(), static_cast<DWORD>(value.size() + 1),
                              DPNA_DATATYPE_STRING_ANSI);
    }
    if (FAILED(hr)) return DPNERR_INVALIDURL;
  }
  m_HasProvider = built.m_HasProvider;
  m_Provider = built.m_Provider;
  m_Components = std::move(built.m_Components);
  return DPN_OK;
}

// The copy has its own component list, and the caller owns the new object's reference.
HRESULT CPlatNetAddress::Duplicate(IDirectPlay8Address** copy) {
  if (!copy) return DPNERR_INVALIDPOINTER;
  CPlatNetAddress* other = new CPlatNetAddress();
  other->m_HasProvider = m_HasProvider;
  other->m_Provider = m_Provider;
  other->m_Components = m_Components;
  *copy = other;
  return DPN_OK;
}

std::string CPlatNetAddress::Hostname() const {
  const SComponent* c = Find(DPNA_KEY_HOSTNAME);
  if (!c || c->m_Type != DPNA_DATATYPE_STRING) return std::string();
  return Narrow(reinterpret_cast<const WCHAR*>(c->m_Data.data()), c->m_Data.size() / sizeof(WCHAR));
}

int CPlatNetAddress::Port() const {
  const SComponent* c = Find(DPNA_KEY_PORT);
  if (!c || c->m_Type != DPNA_DATATYPE_DWORD) return -1;
  DWORD v = 0;
  std::memcpy(&v, c->m_Data.data(), sizeof v);
  // A stored DWORD may exceed the port range; such a value counts as no port.
  return v > 65535 ? -1 : static_cast<int>(v);
}

void CPlatNetAddress::SetHostAndPort(const char* hostname, int port) {
  SetSP(&CLSID_DP8SP_TCPIP);
  AddComponent(DPNA_KEY_HOSTNAME, hostname, static_cast<DWORD>(std::strlen(hostname) + 1), DPNA_DATATYPE_STRING_ANSI);
  const DWORD v = static_cast<DWORD>(port);
  AddComponent(DPNA_KEY_PORT, &v, sizeof v, DPNA_DATATYPE_DWORD);
}

// QueryInterface takes the caller's reference and Release drops the one from construction, so an
// unknown iid also frees the object.
HRESULT PlatNetCreateAddress(REFIID iid, LPVOID* object) {
  CPlatNetAddress* address = new CPlatNetAddress();
  const HRESULT hr = address->QueryInterface(iid, object);
  address->Release();
  return hr;
}
