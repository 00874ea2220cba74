// Runs the main dialog alone in a process of its own, for the tests that end
// the process from the dialog.
#include <windows.h>
#include <commctrl.h>

#include "app/main_dlg.h"

int wmain() {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);
  CMainDlg dlg;
  // Returns only when the dialog cannot be created; closing ends the process.
  return static_cast<int>(dlg.DoModal(nullptr));
}
