// Any bytes as the water effect's "SpecialFx\WaterFx.Ini": the settings read
// must either be refused as damaged or give values every pass can take (a
// period of no less than 0, an angle within a turn, one of the two methods,
// one of the three address modes), with nothing read outside the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <d3d8.h>

#include "FuzzFolder.h"
#include "KelIni.h"
#include "SpecialFx.h"

namespace {
std::string s_In;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  s_In = (MakeFuzzFolder("water_settings") / "WaterFx.Ini").string();
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFuzzFile(s_In, data, size);
  CKelIni ini(s_In.c_str());
  SWaterFx water{};
  if (!WaterFxReadSettings(&water, &ini)) return 0;
  if (!(water.m_PeriodMs >= 0.0f)) std::abort();
  if (water.m_NeighborAngle <= -4096 || water.m_NeighborAngle >= 4096) std::abort();
  if (water.m_Method != WATER_METHOD_RING && water.m_Method != WATER_METHOD_PAIR) std::abort();
  if (water.m_AddressMode != D3DTADDRESS_WRAP && water.m_AddressMode != D3DTADDRESS_CLAMP &&
      water.m_AddressMode != D3DTADDRESS_BORDER)
    std::abort();
  return 0;
}
