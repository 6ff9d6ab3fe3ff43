// SPDX-License-Identifier: MIT
// The usage screen: on the console after a usage failure, as text on standard output when a
// user asks for it; and the version, which is asked for the same way.
#pragma once

namespace dropswap {

/// The usage screen's 17 rows on the console, each ended.
void ShowUsageScreen();

/// The usage screen as text on standard output and below it one row more, mode O as a sysop of
/// this system types it. Needs the composed display texts.
void WriteUsageText();

/// The program's name and version, and the licence, on standard output. Needs the composed
/// display texts.
void WriteVersionText();

}  // namespace dropswap
