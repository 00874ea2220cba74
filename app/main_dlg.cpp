#include "app/main_dlg.h"

int g_retry_count = 0;

CMainDlg::CMainDlg() = default;
