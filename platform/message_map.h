// Message maps in the manner the dialog class expects: the handlers take the
// message and a handled flag, and the first entry that matches and leaves the
// flag set ends the dispatch.
#pragma once

#include <windows.h>

// A class supplies its map by placing entries between BEGIN_MSG_MAP and END_MSG_MAP, which
// together define the one override needed here; CDialogImpl calls it for each message once it has
// its object.
class CMessageMap {
 public:
  // TRUE means an entry handled the message and lResult holds its answer. On FALSE, CDialogImpl
  // ignores lResult and leaves the message to the dialog manager.
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    LRESULT& lResult, DWORD dwMsgMapID = 0) = 0;

 protected:
  // Protected and not virtual, so nothing can be deleted through a CMessageMap pointer;
  // CDialogImpl has the virtual destructor.
  ~CMessageMap() = default;
};

// Leaves the function and its switch open, so END_MSG_MAP must follow. Entries are plain if
// statements under case 0, tried in written order.
#define BEGIN_MSG_MAP(theClass)                                                        \
 public:                                                                               \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,        \
                            LRESULT& lResult, DWORD dwMsgMapID = 0) override {         \
    BOOL bHandled = TRUE;                                                              \
    (void)hWnd;                                                                        \
    (void)bHandled;                                                                    \
    switch (dwMsgMapID) {                                                              \
      case 0:

// The flag is set before the call, so a handler only acts on it to decline, by clearing it; later
// entries are then still tried.
#define MESSAGE_HANDLER(msg, func)                                                     \
  if (uMsg == (msg)) {                                                                 \
    bHandled = TRUE;                                                                   \
    lResult = func(uMsg, wParam, lParam, bHandled);                                    \
    if (bHandled) return TRUE;                                                         \
  }

// Takes every notification code of the id, so a COMMAND_HANDLER for the same id must stand before
// it to be reached.
#define COMMAND_ID_HANDLER(id, func)                                                   \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == (id)) {                                  \
    bHandled = TRUE;                                                                   \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam),     \
                   bHandled);                                                          \
    if (bHandled) return TRUE;                                                         \
  }

// A wParam of 0x030003E9 matches id 1001 (0x3E9) with code 0x0300, which is EN_CHANGE.
#define COMMAND_HANDLER(id, code, func)                                                \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == (code)) {      \
    bHandled = TRUE;                                                                   \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam),     \
                   bHandled);                                                          \
    if (bHandled) return TRUE;                                                         \
  }

// Map ids other than 0 land in default and, like a message no entry kept, give FALSE.
#define END_MSG_MAP()                                                                  \
  break;                                                                               \
  default:                                                                             \
    break;                                                                             \
    }                                                                                  \
    return FALSE;                                                                      \
  }
