// The DirectX diagnostics provider: a tree of named containers whose
// properties describe the installed DirectX. The layer's provider knows the
// "DxDiag_SystemInfo" container with the version of the Direct3D 8 it offers.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#define DXDIAG_DX9_SDK_VERSION 111

// {A65B8071-3BFE-4213-9A5B-491DA4461CA7}
inline constexpr GUID CLSID_DxDiagProvider = {
    0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};
// {9C6B4CB0-23F8-49CC-A3ED-45A55000A6D2}
inline constexpr GUID IID_IDxDiagProvider = {
    0x9C6B4CB0, 0x23F8, 0x49CC, {0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2}};
// {7D0F462F-4064-4862-BC7F-933E5058C10F}
inline constexpr GUID IID_IDxDiagContainer = {
    0x7D0F462F, 0x4064, 0x4862, {0xBC, 0x7F, 0x93, 0x3E, 0x50, 0x58, 0xC1, 0x0F}};

struct DXDIAG_INIT_PARAMS {
  DWORD dwSize;
  DWORD dwDxDiagHeaderVersion;
  BOOL bAllowWHQLChecks;
  LPVOID pReserved;
};

struct IDxDiagContainer : IUnknown {
  virtual HRESULT GetNumberOfChildContainers(DWORD* count) = 0;
  virtual HRESULT EnumChildContainerNames(DWORD index, LPWSTR name, DWORD size) = 0;
  virtual HRESULT GetChildContainer(LPCWSTR name, IDxDiagContainer** child) = 0;
  virtual HRESULT GetNumberOfProps(DWORD* count) = 0;
  virtual HRESULT EnumPropNames(DWORD index, LPWSTR name, DWORD size) = 0;
  virtual HRESULT GetProp(LPCWSTR name, VARIANT* value) = 0;
};

struct IDxDiagProvider : IUnknown {
  virtual HRESULT Initialize(DXDIAG_INIT_PARAMS* params) = 0;
  virtual HRESULT GetRootContainer(IDxDiagContainer** root) = 0;
};
