// Makes Wine start its desktop process now. It lives until the wineserver
// ends and keeps the standard handles it inherits, so it must come from
// prefix-up (output to the log), never from a test whose output ctest reads.
#include <windows.h>

int main() { return GetDesktopWindow() != nullptr ? 0 : 1; }
