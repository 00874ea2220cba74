#pragma once

// Runs entry(args) on a thread of its own, let go of at once; false when the
// platform cannot start it (args then stays the caller's).
bool StartDetachedThread(unsigned(__stdcall* entry)(void*), void* args);
