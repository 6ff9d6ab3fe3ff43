// SPDX-License-Identifier: MIT
// A small screen painted through the console, for the tests of the console and its backends.
#pragma once

namespace dropswap::testing {

/// Opens the console and paints what a run paints, in small: a banner of two rows, a success
/// line on row 4 with a light red word, a line end; then closes the console.
void PaintSmallScreen();

}  // namespace dropswap::testing
