// The one command-line option.
#pragma once

#include <windows.h>

constexpr wchar_t ENABLE_PROXY_OPTION[] = L"--enable-proxy";

// True when the first argument after the program's name is exactly
// ENABLE_PROXY_OPTION (case counts); false when the line cannot be split.
bool IsProxyOptionGiven(const wchar_t* command_line);
