// A hidden message-only window on a thread of its own that records every
// message posted to it, so tests can hand its handle to code that posts to a
// dialog and check what arrived.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct SinkMessage {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

class MessageSink {
 public:
  MessageSink();
  ~MessageSink();
  MessageSink(const MessageSink&) = delete;
  MessageSink& operator=(const MessageSink&) = delete;

  HWND Handle() const { return m_hwnd; }

  // Waits until every message posted before this call has been recorded.
  void Drain();
  // Waits up to timeout_ms until `message` has been recorded at least once.
  bool WaitFor(UINT message, DWORD timeout_ms);

  std::vector<SinkMessage> Messages() const;
  // The wParam values of every recorded `message`, in order of arrival.
  std::vector<WPARAM> Params(UINT message) const;
  int Count(UINT message) const;
  void Clear();

 private:
  void Run();

  HWND m_hwnd = nullptr;
  DWORD m_thread_id = 0;
  std::thread m_thread;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<SinkMessage> m_messages;
  unsigned m_drained = 0;
  bool m_ready = false;
};
