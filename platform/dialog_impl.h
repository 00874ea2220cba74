// A modal dialog class template over DialogBoxParamW. The object's pointer is
// kept in the dialog's window data from WM_INITDIALOG on, and every message
// goes through the derived class's message map; unhandled ones get the
// default dialog processing.
#pragma once

#include <windows.h>

#include "platform/app_module.h"
#include "platform/message_map.h"
#include "platform/window.h"

template <class T, class TBase = CWindow>
class CDialogImpl : public TBase, public CMessageMap {
 public:
  virtual ~CDialogImpl() = default;
  virtual DLGPROC GetDialogProc() { return &CDialogImpl::DialogProc; }
  // Called once the window is gone; the object may then be reused or freed.
  virtual void OnFinalMessage(HWND hWnd) { (void)hWnd; }

  INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow(), LPARAM dwInitParam = 0) {
    m_init_param = dwInitParam;
    return ::DialogBoxParamW(CAppModule::ResourceInstance(), MAKEINTRESOURCEW(T::IDD), hWndParent,
                             GetDialogProc(), reinterpret_cast<LPARAM>(this));
  }

 private:
  static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CDialogImpl* self = nullptr;
    if (uMsg == WM_INITDIALOG) {
      self = reinterpret_cast<CDialogImpl*>(lParam);
      self->m_hWnd = hWnd;
      ::SetWindowLongPtrW(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
      lParam = self->m_init_param;
    } else {
      self = reinterpret_cast<CDialogImpl*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
    }
    if (self == nullptr) return FALSE;

    LRESULT result = 0;
    const BOOL handled = self->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, result, 0);
    if (uMsg == WM_NCDESTROY) {
      ::SetWindowLongPtrW(hWnd, DWLP_USER, 0);
      self->m_hWnd = nullptr;
      self->OnFinalMessage(hWnd);
    }
    if (!handled) return FALSE;

    switch (uMsg) {
      // These give their result as the procedure's return value.
      case WM_INITDIALOG:
      case WM_COMPAREITEM:
      case WM_VKEYTOITEM:
      case WM_CHARTOITEM:
      case WM_QUERYDRAGICON:
      case WM_CTLCOLORMSGBOX:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSCROLLBAR:
      case WM_CTLCOLORSTATIC:
        return static_cast<INT_PTR>(result);
      default:
        ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
  }

  LPARAM m_init_param = 0;
};
