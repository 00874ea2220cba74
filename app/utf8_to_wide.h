#pragma once

#include <string>

// UTF-8 to 16-bit units, one unit per character; input the decoder rejects is
// widened byte by byte as signed bytes instead.
std::wstring Utf8ToWide(const std::string& text);
