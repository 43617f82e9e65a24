// One game step of input: the seven controller sets evaluated over devices that
// show input of every kind. Evaluation must stay a short pass over fixed arrays.
#include <benchmark/benchmark.h>

#include "Controls.h"
#include "KelDevice.h"
#include "KelInput.h"
#include "KelInputMap.h"

namespace {

// A device without hardware whose states the benchmark moves.
class CBenchInputDevice : public CDIDevice {
 public:
  explicit CBenchInputDevice(const char* name) : CDIDevice(name, nullptr, nullptr, 0, 0) {
    m_States = m_Bytes;
    m_NumStates = 32;
    m_Axes = m_AxisValues;
    m_NumAxes = 8;
    m_Povs = m_PovValues;
    m_NumPovs = 4;
  }
  BYTE m_Bytes[32] = {};
  LONG m_AxisValues[8] = {};
  LONG m_PovValues[4] = {};
};

}  // namespace

static void BM_ControllerSetsStep(benchmark::State& state) {
  CBenchInputDevice device("Bench Pad");
  const DWORD kinds[8] = {INPUT_KIND_BUTTON,
                          INPUT_KIND_AXIS_NEG,
                          INPUT_KIND_AXIS_POS,
                          INPUT_KIND_ANALOG_NEG,
                          INPUT_KIND_ANALOG_POS,
                          INPUT_KIND_ANALOG_ABS,
                          INPUT_KIND_HAT | INPUT_FLAG_HAT_4499,
                          INPUT_KIND_BUTTON};
  ControllerSet sets[NUM_CONTROLLER_SETS];
  for (ControllerSet& set : sets) {
    set.SetDeadZone(0.25f);
    for (int k = 0; k < NUM_CONTROLLER_INPUTS; ++k) {
      InputBinding binding{};
      binding.m_Device = &device;
      binding.m_Code = static_cast<DWORD>(k % 4);
      binding.m_Flags = kinds[k];
      binding.m_RawValue = 9000;
      set.SetBinding(k, &binding, nullptr);
    }
  }
  int turn = 0;
  for (auto _ : state) {
    device.m_Bytes[turn & 3] ^= INPUT_DOWN;
    device.m_AxisValues[turn & 3] = (turn * 37) % 1025 - 512;
    device.m_PovValues[turn & 3] = (turn & 1) ? 9000 : -1;
    for (ControllerSet& set : sets) set.Update();
    benchmark::DoNotOptimize(sets[6].GetState(6));
    ++turn;
  }
}
BENCHMARK(BM_ControllerSetsStep);
