// SPDX-License-Identifier: MIT
// The console handlers the Windows layer installs: the console backend's when it opens, the
// standard output's when it changes the console's code page or mode.
#pragma once

#include <windows.h>

namespace dropswap::platform::console {

/// At Ctrl+C and Ctrl+Break: the console as Open found it (Restore), and FALSE, so that the run
/// then ends as those end it.
BOOL WINAPI RestoreOnInterrupt(DWORD event);

}  // namespace dropswap::platform::console

namespace dropswap::platform {

/// At Ctrl+C, Ctrl+Break and the console's closing: the code page and mode
/// PrepareStandardOutput found (RestoreStandardOutput), and FALSE, so that the program ends.
BOOL WINAPI RestoreStandardOutputOnInterrupt(DWORD event);

}  // namespace dropswap::platform
