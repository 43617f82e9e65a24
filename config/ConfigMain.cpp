// The settings program: one dialog over the game's ini file. It needs a display;
// without one it says so and ends with 1.
#include <windows.h>

#include "ConfigDlg.h"
#include "ConfigWindow.h"

#include <cstdio>

class CConfigApp {
 public:
  // Runs the dialog; the program ends when it closes, whichever button closed it.
  BOOL InitInstance();
};

BOOL CConfigApp::InitInstance() {
  CConfigDlg dlg;
  dlg.OnInitDialog();
  CConfigWindow window(dlg);
  window.DoModal();
  return FALSE;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "config: cannot open a display (is DISPLAY set to a running X server?)\n");
    return 1;
  }
  CConfigApp app;
  app.InitInstance();
  return 0;
}
