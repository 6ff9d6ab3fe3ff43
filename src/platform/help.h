// SPDX-License-Identifier: MIT
// Asking a program for its usage or its version, as the users of each system spell it, and the
// text that answers on standard output.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/bounded_wait.h"

namespace dropswap::platform {

enum class HelpRequest : std::uint8_t { kNone, kUsage, kVersion };

/// What a program's argument asks for on this system: "--help" and "-h" the usage, "--version"
/// the version on POSIX; those and "/?" for the usage on Windows; "/?" alone on DOS. A
/// primitive.
HelpRequest ReadHelpRequest(std::string_view argument);

/// Mode O with a log, as a sysop of this system types it. A primitive.
std::string_view ExampleCommandLine();

/// Writes code page 437 `text`, its lines ended with '\n', to standard output as this system
/// shows text there (UTF-8 on POSIX; UTF-8 or the console's own characters, CR LF, on Windows;
/// the bytes and CR LF on DOS); what has not gone out by `deadline` is dropped. A primitive.
void WriteStandardOutputText(std::string_view text, const Deadline& deadline);

}  // namespace dropswap::platform
