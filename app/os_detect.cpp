/*
 * Finds out whether the native processor is 64-bit and turns the Windows version into a code that
 * rises with newer systems. GetOsCode reads the version numbers from kernel32.dll,
 * OsVersionToOsCode maps them, and Win10BuildToOsCode refines them by build.
 */
#include "app/os_detect.h"

#include <vector>

bool IsArchitecture64Bit(WORD processor_architecture) {
  // Other processors, ARM64 among them, give false.
  return processor_architecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         processor_architecture == PROCESSOR_ARCHITECTURE_IA64;
}

bool IsOs64Bit() {
  SYSTEM_INFO info = {};
  // Looked up at run time: a 32-bit process must ask for the native
  // processor, and very old systems lack the call.
  HMODULE kernel = ::LoadLibraryA("kernel32.dll");
  if (kernel != nullptr) {
    using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
    auto get_native = reinterpret_cast<GetNativeSystemInfoFn>(::GetProcAddress(kernel, "GetNativeSystemInfo"));
    if (get_native != nullptr) {
      get_native(&info);
    } else {
      ::GetSystemInfo(&info);
    }
    ::FreeLibrary(kernel);
  } else {
    ::GetSystemInfo(&info);
  }
  return IsArchitecture64Bit(info.wProcessorArchitecture);
}

int Win10BuildToOsCode(int build) {
  // Must stay ascending, as the first bound above the build ends the search. The code is 7 plus
  // the bounds reached: build 19045 reaches twelve and gives 19. Another bound would also shift
  // the fixed 21 and 22 used for newer systems.
  static const int kBounds[] = {10586, 14393, 15063, 16299, 17134, 17763, 18362,
                                18363, 19041, 19042, 19043, 19044, 20348, 22000};
  int code = 7;
  for (int bound : kBounds) {
    if (build < bound) return code;
    ++code;
  }
  return 21;
}

int OsVersionToOsCode(int major, int minor, int build) {
  if (major == 5 && minor > 0) return minor == 1 ? 1 : 2;
  if (major == 6 && minor == 0) return 3;
  if (major == 6 && minor == 1) return 4;
  // Version 6.2 is split by build: 9200 gives 5, while 19041 is treated as Windows 10 and gives
  // 16.
  if (major == 6 && minor == 2 && build < 10586) return 5;
  if (major == 6 && minor == 2) return Win10BuildToOsCode(build);
  if (major == 6) return 6;
  if (major == 10) return Win10BuildToOsCode(build);
  if (major == 11) return 21;
  // 10 and 11 have returned above, so this takes 7 to 9 and 12 upwards.
  if (major > 6) return 22;
  return 0;
}

int GetOsCode() {
  // If a version call fails these stay zero, which maps to code 0 and counts as older than Windows
  // 10.
  int major = 0;
  int minor = 0;
  int build = 0;
  wchar_t file_name[MAX_PATH] = L"kernel32.dll";
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(file_name, &handle);
  if (size != 0) {
    std::vector<BYTE> buffer(size);
    if (::GetFileVersionInfoW(file_name, handle, size, buffer.data())) {
      VS_FIXEDFILEINFO* fixed = nullptr;
      UINT fixed_size = 0;
      if (::VerQueryValueW(buffer.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) &&
          fixed != nullptr) {
        // Each DWORD packs two 16-bit numbers: 0x000A0000 is version 10.0, and 0x4A610001 holds
        // build 19041 in its high half.
        major = HIWORD(fixed->dwFileVersionMS);
        minor = LOWORD(fixed->dwFileVersionMS);
        build = HIWORD(fixed->dwFileVersionLS);
      }
    }
  }
  return OsVersionToOsCode(major, minor, build);
}

bool IsWin10OrLater() { return GetOsCode() >= OS_CODE_WIN10; }
