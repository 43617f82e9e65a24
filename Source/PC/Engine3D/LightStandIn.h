// Until the scene objects are built: the fields of a scene light that the
// software lighting reads and writes. The scene objects replace this header
// with the whole class (record stream, owner's light list, data block).
#pragma once

#include <windows.h>

#include "ChainedList.h"

class CObject3D;

// Light flags.
enum : DWORD { LIGHT_NORMAL_WEIGHTED = 0x10, LIGHT_SPOT = 0x20 };

class CLight : public CChainedList {
 public:
  DWORD m_Flags = 0;
  CObject3D* m_Owner = nullptr;
  float m_Position[3] = {};
  float m_ObjectPosition[3] = {};  // written by the software lighting for the instance being lit
  int m_Angles[3] = {};
  float m_Range = 1.0f;         // in units of 819.2 scene units
  float m_FallOffStart = 1.0f;  // same unit
  float m_InnerCosine = 1.0f, m_OuterCosine = 0.0f;
  float m_Colour[3] = {};
  float m_SecondColour[3] = {};
  // Derived from the four above by the light's reader.
  float m_RangeSquared = 0.0f;
  float m_FallOffStartSquared = 0.0f;
  float m_FallOffFactor = 0.0f;
  float m_SpotFactor = 0.0f;
  CLight* m_NextLight = nullptr;
};
