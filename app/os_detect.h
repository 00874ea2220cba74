// Which installer fits this machine: native processor width and Windows
// generation, the latter read from kernel32.dll's file version.
#pragma once

#include <windows.h>

constexpr int OS_CODE_WIN10 = 7;

// True for the 64-bit native architectures (x64, Itanium).
bool IsArchitecture64Bit(WORD processor_architecture);
bool IsOs64Bit();

int OsVersionToOsCode(int major, int minor, int build);
int Win10BuildToOsCode(int build);
int GetOsCode();
bool IsWin10OrLater();
