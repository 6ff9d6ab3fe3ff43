// SPDX-License-Identifier: MIT
// The console backend of the unit tests, linked in place of the platform's: it records what
// the console asks of the display as text. Line ends are "\n"; "[clear]", "[colour N]",
// "[move C,R]" and "[restore]" stand for the other requests; characters are recorded as the
// code page 437 bytes they are. Flushes are not recorded.
#pragma once

#include <string>

#include "platform/console_backend.h"

namespace dropswap::testing {

/// The display the next OpenConsole finds: kScreen until chosen otherwise.
void RecordConsoleAs(platform::console::Display display);

/// What was recorded since the last call, and clears it.
std::string TakeConsoleRecording();

}  // namespace dropswap::testing
