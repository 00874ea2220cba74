#include "service/service_client.h"

#include <atomic>
#include <chrono>

bool g_enable_proxy = false;
std::recursive_timed_mutex g_cache_lock;

namespace {
std::atomic<bool> g_cache_lock_kept{false};
}  // namespace

std::unique_lock<std::recursive_timed_mutex> HoldCacheLock() {
  std::unique_lock<std::recursive_timed_mutex> hold(g_cache_lock, std::defer_lock);
  if (g_cache_lock_kept.load()) {
    hold.try_lock();
  } else {
    hold.try_lock_for(std::chrono::milliseconds(CACHE_LOCK_WAIT_MS));
  }
  // Set for good: the holder's own report takes the lock again, and that
  // must not send the others back to waiting. The process is ending anyway.
  if (!hold.owns_lock()) g_cache_lock_kept = true;
  return hold;
}
