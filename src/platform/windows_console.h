// The Windows console behind standard error: the console's output carried out with the
// Console API (platform/console_translation.h says which calls).
#pragma once

#include <windows.h>

#include <cstdint>

namespace dropswap::platform::windows {

/// Keeps the console's attributes at start, for the restore at the end.
void RememberConsoleAttributes(HANDLE console);

/// Carries out the console's output on `console`; failures are ignored.
void WriteToConsole(HANDLE console, const char* bytes, std::uint32_t count);

}  // namespace dropswap::platform::windows
