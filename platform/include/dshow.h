// Music playback in the DirectShow shape: a filter graph that renders one file
// (WAV, FLAC, Ogg Vorbis, Opus, MP3 through libsndfile; MOD, XM, S3M, IT
// tracker modules through libopenmpt) into the sound output, with run / pause /
// stop, volume, seeking with segments, and end events posted to a window.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

// Declares the interfaces through which a caller drives one playback graph. IGraphBuilder builds
// it from a file, IMediaControl moves it between the states, IMediaSeeking and IBasicAudio adjust
// it, and IMediaEventEx reports back. They share IUnknown as their base, so callers move between
// them with QueryInterface and the identifiers at the end, and release each pointer they obtain.
// Times count 100 ns units, so one second is 10,000,000.
typedef LONGLONG REFERENCE_TIME;  // 100 ns units
typedef LONG_PTR OAHWND;
typedef LONG OAFilterState;
#define State_Stopped 0
#define State_Paused 1
#define State_Running 2

#ifndef E_ABORT
#define E_ABORT ((HRESULT)0x80004004L)
#endif
// Facility 4 with the top bit set, so FAILED() holds for each of these; 0x80040216 is severity 1,
// facility 4, code 0x216.
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216L)
#define VFW_E_CANNOT_CONNECT ((HRESULT)0x80040217L)
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218L)
#define VFW_E_INVALID_FILE_FORMAT ((HRESULT)0x8004022FL)
#define VFW_E_UNKNOWN_FILE_TYPE ((HRESULT)0x80040240L)
#define VFW_E_CANNOT_LOAD_SOURCE_FILTER ((HRESULT)0x80040241L)
#define VFW_E_NOT_IN_GRAPH ((HRESULT)0x8004025FL)
#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x80040265L)
#define VFW_E_ENUM_OUT_OF_SYNC ((HRESULT)0x80040203L)

#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03
#define EC_END_OF_SEGMENT 0x1C

// The low two bits hold a number, not flags: Incremental (3) contains the bits of both Absolute
// and Relative. Mask before comparing, as in 0x11 & 0x3 = 1, absolute with the segment flag set.
#define AM_SEEKING_NoPositioning 0x0
#define AM_SEEKING_AbsolutePositioning 0x1
#define AM_SEEKING_RelativePositioning 0x2
#define AM_SEEKING_IncrementalPositioning 0x3
#define AM_SEEKING_PositioningBitsMask 0x3
#define AM_SEEKING_SeekToKeyFrame 0x4
#define AM_SEEKING_ReturnTime 0x8
#define AM_SEEKING_Segment 0x10
#define AM_SEEKING_NoFlush 0x20

// Capability bits reuse the values of the seeking flags above: 0x10 is CanGetStopPos here but
// Segment there, so the two sets must not be mixed.
#define AM_SEEKING_CanSeekAbsolute 0x1
#define AM_SEEKING_CanSeekForwards 0x2
#define AM_SEEKING_CanSeekBackwards 0x4
#define AM_SEEKING_CanGetCurrentPos 0x8
#define AM_SEEKING_CanGetStopPos 0x10
#define AM_SEEKING_CanGetDuration 0x20
#define AM_SEEKING_CanPlayBackwards 0x40
#define AM_SEEKING_CanDoSegments 0x80
#define AM_SEEKING_Source 0x100

struct IBaseFilter : IUnknown {
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
};

// By DirectShow's rules, removing a filter puts an open enumerator out of sync; Next then gives
// VFW_E_ENUM_OUT_OF_SYNC until Reset.
struct IEnumFilters : IUnknown {
  virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
};

struct IGraphBuilder : IUnknown {
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** enumerator) = 0;
  virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
};

struct IMediaControl : IUnknown {
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
};

struct IMediaEventEx : IUnknown {
  // One window message may stand for several events, so callers repeat this until it fails,
  // handing each result to FreeEventParams.
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
  virtual HRESULT SetNotifyWindow(OAHWND hwnd, LONG message, LONG_PTR instance) = 0;
};
typedef IMediaEventEx IMediaEvent;

struct IMediaSeeking : IUnknown {
  virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* position) = 0;
  // Each position has its own flags, so one can move while the other stays with NoPositioning.
  virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
};

struct IBasicAudio : IUnknown {
  // The scale is logarithmic: -600 is -6 dB, about half the amplitude.
  virtual HRESULT put_Volume(LONG volume) = 0;  // hundredths of a decibel, -10000 .. 0
  virtual HRESULT get_Volume(LONG* volume) = 0;
};

inline constexpr GUID CLSID_FilterGraph = {
    0xe436ebb3, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID IID_IGraphBuilder = {
    0x56a868a9, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID IID_IMediaControl = {
    0x56a868b1, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID IID_IMediaEventEx = {
    0x56a868c0, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID IID_IMediaSeeking = {
    0x36b73880, 0xc2c8, 0x11cf, {0x8b, 0x46, 0x00, 0x80, 0x5f, 0x6c, 0xef, 0x60}};
inline constexpr GUID IID_IBasicAudio = {0x56a868b3, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID IID_IBaseFilter = {0x56a86895, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
