// SPDX-License-Identifier: MIT
// A small screen painted through the console, for the tests of the console, and the same screen
// as the requests the console makes of its backend for it, for the tests of the backends.
#pragma once

#include <string_view>

#include "platform/console_backend.h"

namespace dropswap::testing {

/// `text` to the platform's console backend, as the console hands a piece on.
void WriteOnTheBackend(std::string_view text);

/// `text` from the start of a row to the backend as the console hands it on: in rows of 80, a
/// full row ended at once.
void WriteWrappedOnTheBackend(std::string_view text);

/// Opens the console and paints what a run paints, in small: a banner of two rows, a success
/// line on row 4 with a light red word, a line end; then closes the console.
void PaintSmallScreen();

/// The platform's console backend opened by `deadline` and asked, call for call, what the
/// console asks of a screen display for PaintSmallScreen's screen (ConsoleTest pins that the
/// two agree); then restored. Returns the display Open found.
platform::console::Display PaintSmallScreenOnTheBackend(const platform::Deadline& deadline);

}  // namespace dropswap::testing
