/*
 * Records messages posted to a message-only window that lives on its own thread. The constructor
 * starts the thread and waits until the window handle is published; from then on the loop appends
 * to a list under the lock and wakes waiters. Tests post, then call Drain or WaitFor before
 * reading the list, since recording happens asynchronously.
 */
#include "tests/support/message_sink.h"

#include <chrono>

namespace {

// Private to the sink: marks how far the queue has been read.
constexpr UINT WM_SINK_DRAIN = WM_APP + 0x3F00;
constexpr wchar_t kSinkClass[] = L"VdTestMessageSink";

// Recording is done in the message loop, so a message sent with SendMessage reaches only this
// procedure and is not recorded.
LRESULT CALLBACK SinkProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

MessageSink::MessageSink() {
  m_thread = std::thread([this] { Run(); });
  std::unique_lock<std::mutex> hold(m_lock);
  m_changed.wait(hold, [this] { return m_ready; });
}

MessageSink::~MessageSink() {
  // A window can only be destroyed by the thread that created it, so the loop is asked to do it;
  // WM_QUIT ends the loop if the close never arrives. The join must finish before the members the
  // thread uses go away.
  if (m_hwnd != nullptr) ::PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
  if (m_thread_id != 0) ::PostThreadMessageW(m_thread_id, WM_QUIT, 0, 0);
  if (m_thread.joinable()) m_thread.join();
}

void MessageSink::Run() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &SinkProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kSinkClass;
  ::RegisterClassExW(&wc);  // fails harmlessly when a sink registered it before
  const HWND hwnd = ::CreateWindowExW(0, kSinkClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      ::GetModuleHandleW(nullptr), nullptr);
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_hwnd = hwnd;
    m_thread_id = ::GetCurrentThreadId();
    // Set even when the window could not be created, or the constructor would wait forever.
    m_ready = true;
  }
  m_changed.notify_all();
  if (hwnd == nullptr) return;

  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Posted messages are read in order, so once this marker is counted, those posted before it
    // are already in the list.
    if (msg.hwnd == hwnd && msg.message == WM_SINK_DRAIN) {
      std::lock_guard<std::mutex> hold(m_lock);
      ++m_drained;
    } else if (msg.hwnd == hwnd && msg.message != WM_CLOSE) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_messages.push_back({msg.message, msg.wParam, msg.lParam});
    } else if (msg.hwnd == hwnd) {
      ::DestroyWindow(hwnd);
      break;
    }
    m_changed.notify_all();
    ::DispatchMessageW(&msg);
  }
  m_changed.notify_all();
}

void MessageSink::Drain() {
  std::unique_lock<std::mutex> hold(m_lock);
  // Read before posting: if the marker were counted first, the target would be one too high and
  // the wait would run its full 30 s.
  const unsigned target = m_drained + 1;
  hold.unlock();
  ::PostMessageW(m_hwnd, WM_SINK_DRAIN, 0, 0);
  hold.lock();
  m_changed.wait_for(hold, std::chrono::seconds(30), [&] { return m_drained >= target; });
}

bool MessageSink::WaitFor(UINT message, DWORD timeout_ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  // The whole list is searched, so a message recorded before the call counts too; Clear first to
  // wait for a new one.
  return m_changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
    for (const SinkMessage& m : m_messages) {
      if (m.message == message) return true;
    }
    return false;
  });
}

std::vector<SinkMessage> MessageSink::Messages() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_messages;
}

std::vector<WPARAM> MessageSink::Params(UINT message) const {
  std::lock_guard<std::mutex> hold(m_lock);
  std::vector<WPARAM> params;
  for (const SinkMessage& m : m_messages) {
    if (m.message == message) params.push_back(m.wparam);
  }
  return params;
}

// Takes no lock itself: Params does, and the mutex is not recursive.
int MessageSink::Count(UINT message) const { return static_cast<int>(Params(message).size()); }

void MessageSink::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_messages.clear();
}
