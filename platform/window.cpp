/*
 * Centres a window over a reference window or a monitor's work area, then shifts it to stay within
 * that work area.
 */
#include "platform/window.h"

BOOL CWindow::CenterWindow(HWND hWndCenter) {
  if (hWndCenter == nullptr) {
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) hWndCenter = owner;
  }

  RECT dialog;
  if (!::GetWindowRect(m_hWnd, &dialog)) return FALSE;

  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  HMONITOR handle = ::MonitorFromWindow(hWndCenter != nullptr ? hWndCenter : m_hWnd,
                                        MONITOR_DEFAULTTONEAREST);
  if (!::GetMonitorInfoW(handle, &monitor)) return FALSE;
  const RECT area = monitor.rcWork;

  RECT center = area;
  // If this call fails, center keeps the work area set above.
  if (hWndCenter != nullptr) ::GetWindowRect(hWndCenter, &center);

  const LONG width = dialog.right - dialog.left;
  const LONG height = dialog.bottom - dialog.top;
  LONG x = (center.left + center.right) / 2 - width / 2;
  LONG y = (center.top + center.bottom) / 2 - height / 2;

  // The left edge is checked last so that it wins: a 1200 wide window in an area from 0 to 1000
  // gets x = -200, then 0.
  if (x + width > area.right) x = area.right - width;
  if (x < area.left) x = area.left;
  if (y + height > area.bottom) y = area.bottom - height;
  if (y < area.top) y = area.top;

  return ::SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
