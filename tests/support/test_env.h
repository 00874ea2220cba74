#pragma once

#include <string>

// A variable of the test run's environment, or the fallback when unset.
std::string TestEnv(const char* name, const std::string& fallback = std::string());

// The Windows form of a Linux path (Wine maps the root to Z:).
std::wstring WinePath(const std::string& unix_path);

// The prefix user's Downloads folder, as the program asks for it; empty when
// the shell cannot say.
std::wstring DownloadsFolder();
