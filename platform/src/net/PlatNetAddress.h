// The address object: a provider and named components, kept as given.
#pragma once

#include <dplay8.h>

#include <string>
#include <vector>

#include "PlatUnknown.h"

template <>
inline const GUID* const PlatInterfaceId<IDirectPlay8Address> = &IID_IDirectPlay8Address;

class CPlatNetAddress : public CPlatUnknown<IDirectPlay8Address> {
 public:
  CPlatNetAddress() = default;

  HRESULT BuildFromURLA(const CHAR* url) override;
  HRESULT GetURLA(CHAR* url, DWORD* length) override;
  HRESULT Duplicate(IDirectPlay8Address** copy) override;
  HRESULT Clear() override;
  HRESULT GetSP(GUID* provider) override;
  HRESULT SetSP(const GUID* provider) override;
  HRESULT GetNumComponents(DWORD* count) override;
  HRESULT GetComponentByName(const WCHAR* name, void* buffer, DWORD* size, DWORD* dataType) override;
  HRESULT AddComponent(const WCHAR* name, const void* data, DWORD size, DWORD dataType) override;

  // The layer's own reads: the hostname's low bytes (empty when absent) and
  // the port (-1 when absent).
  std::string Hostname() const;
  int Port() const;
  bool HasProvider() const { return m_HasProvider; }
  const GUID& Provider() const { return m_Provider; }
  // Sets the hostname and port the layer reports for a host it heard from.
  void SetHostAndPort(const char* hostname, int port);

 private:
  struct SComponent {
    std::vector<WCHAR> m_Name;  // with its NUL
    DWORD m_Type;
    std::vector<BYTE> m_Data;
  };
  const SComponent* Find(const WCHAR* name) const;
  std::string Url() const;

  bool m_HasProvider = false;
  GUID m_Provider{};
  std::vector<SComponent> m_Components;
};

// The class for CoCreateInstance.
HRESULT PlatNetCreateAddress(REFIID iid, LPVOID* object);
