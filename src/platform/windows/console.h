// SPDX-License-Identifier: MIT
// The Windows console behind standard error: the console's output carried out with the
// Console API (platform/console_translation.h says which calls).
#pragma once

#include <windows.h>

#include <cstdint>

namespace dropswap::platform::windows {

/// Keeps the console's attributes and mode at start, for the restore at the end, and turns off
/// the wrap at the end of a row: the console's output ends a full row itself, as the PC did.
void PrepareConsole(HANDLE console);

/// The console's own mode again; the attributes come back with the console's last output.
void RestoreConsoleMode();

/// Carries out the console's output on `console`; failures are ignored.
void WriteToConsole(HANDLE console, const char* bytes, std::uint32_t count);

}  // namespace dropswap::platform::windows
