// Automation values: 16-bit strings and tagged values, as the COM-shaped
// services hand them out.
#pragma once

#include <windows.h>

typedef WCHAR* BSTR;
typedef WORD VARTYPE;

#define VT_EMPTY 0
#define VT_I4 3
#define VT_BSTR 8
#define VT_BOOL 11
#define VT_UI4 19

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    ULONG ulVal;
    SHORT boolVal;
    BSTR bstrVal;
  };
};

BSTR SysAllocString(const WCHAR* text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
void VariantInit(VARIANT* value);
// Frees what the value owns (a string) and makes it empty.
HRESULT VariantClear(VARIANT* value);
