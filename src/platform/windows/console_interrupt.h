// SPDX-License-Identifier: MIT
// The console handler the Windows console backend installs when it opens.
#pragma once

#include <windows.h>

namespace dropswap::platform::console {

/// At Ctrl+C and Ctrl+Break: the console as Open found it (Restore), and FALSE, so that the run
/// then ends as those end it.
BOOL WINAPI RestoreOnInterrupt(DWORD event);

}  // namespace dropswap::platform::console
