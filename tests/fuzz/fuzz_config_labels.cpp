// The settings program's label file reader on arbitrary text: labels and list
// items stay within their bounds whatever the file holds.
#include "ConfigDlg.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  CConfigDlg dlg;
  dlg.ApplyLabels(text.c_str());
  for (const SDlgControl& ctl : dlg.Controls()) {
    if (ctl.m_Text.size() >= MAX_LABEL) __builtin_trap();
    for (const std::string& item : ctl.m_Items)
      if (item.size() >= MAX_LABEL) __builtin_trap();
    if (ctl.m_Selected >= static_cast<int>(ctl.m_Items.size())) __builtin_trap();
  }
  return 0;
}
