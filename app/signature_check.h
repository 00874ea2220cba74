// Authenticode check of a file before it is started.
#pragma once

#include <windows.h>

#include <string>

// The trust provider's verdict for the file: 0 only for a valid signature
// that chains to a trusted root. No UI, no revocation lookup.
LONG VerifyFileSignature(const std::wstring& path);

bool IsSignatureTrusted(const std::wstring& path);
