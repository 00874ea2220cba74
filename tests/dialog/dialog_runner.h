// Runs the real main dialog modally on a UI thread of its own, so that a test
// can post it messages, run code on its thread and read its controls back.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "app/main_dlg.h"

// Runs a closure on the dialog's thread (wParam: event to set, lParam: closure).
constexpr UINT WM_TEST_RUN = WM_APP + 100;

class TestDialog : public CMainDlg {
 public:
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;
  HANDLE m_initialised = nullptr;
  // As they were when the initialisation returned.
  int m_state_after_init = -1;
  bool m_visible_after_init = true;
};

// What the controls show, read on the dialog's thread.
struct ScreenView {
  bool visible_status = false;
  bool visible_progress = false;
  bool visible_percent = false;
  bool visible_check = false;
  bool visible_link = false;
  bool visible_copy = false;
  bool visible_retry = false;
  std::wstring status;
  std::wstring percent;
  std::wstring link;
  int position = -1;
  int range_low = -1;
  int range_high = -1;
  LRESULT check = -1;
  int state = -1;

  bool ProgressLayout() const {
    return visible_progress && visible_percent && visible_check && !visible_link && !visible_retry;
  }
  bool FailureLayout() const {
    return !visible_progress && !visible_percent && !visible_check && visible_link && visible_copy &&
           visible_retry;
  }
};

class DialogRunner {
 public:
  // Starts the dialog (its initialisation runs the first version query) and
  // returns once the initialisation has returned or the dialog failed.
  DialogRunner();
  ~DialogRunner();
  DialogRunner(const DialogRunner&) = delete;
  DialogRunner& operator=(const DialogRunner&) = delete;

  bool Started() const { return m_hwnd != nullptr; }
  HWND Window() const { return m_hwnd; }
  TestDialog& Dialog() { return m_dialog; }

  // Posted, like the workers' messages: runs after everything posted before.
  bool Run(const std::function<void()>& work);
  bool Post(UINT message, WPARAM wParam);
  ScreenView Screen();
  // Polls the screen until pred holds or timeout_ms has passed.
  bool WaitFor(const std::function<bool(const ScreenView&)>& pred, DWORD timeout_ms = 20000);
  // Ends the modal loop; the result DoModal returned.
  INT_PTR Close();

 private:
  TestDialog m_dialog;
  HWND m_hwnd = nullptr;
  std::thread m_thread;
  INT_PTR m_result = 0;
  bool m_closed = false;
};
