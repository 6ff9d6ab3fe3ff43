// SPDX-License-Identifier: MIT
// A small screen painted through the console, for the tests of the console, and the same screen
// as the requests the console makes of its backend for it, for the tests of the backends.
#pragma once

#include "platform/console_backend.h"

namespace dropswap::testing {

/// Opens the console and paints what a run paints, in small: a banner of two rows, a success
/// line on row 4 with a light red word, a line end; then closes the console.
void PaintSmallScreen();

/// The platform's console backend opened by `deadline` and asked, call for call, what the
/// console asks of a screen display for PaintSmallScreen's screen (ConsoleTest pins that the
/// two agree); then restored. Returns the display Open found.
platform::console::Display PaintSmallScreenOnTheBackend(const platform::Deadline& deadline);

}  // namespace dropswap::testing
