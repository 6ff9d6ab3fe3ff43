// SPDX-License-Identifier: MIT
// The usage screen: on the console after a usage failure, as text on standard output when a
// user asks for it; and the version, which is asked for the same way.
#pragma once

#include <string_view>

namespace dropswap {

/// The usage screen's 17 rows on the console, each ended, with the program's name as the banner
/// shows it.
void ShowUsageScreen(std::string_view program_name);

/// The usage screen as text on standard output and below it one row more, mode O as a sysop of
/// this system types it.
void WriteUsageText(std::string_view program_name);

/// The program's name and version, and the licence, on standard output.
void WriteVersionText(std::string_view program_name, std::string_view version);

}  // namespace dropswap
