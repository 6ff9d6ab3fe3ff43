// SPDX-License-Identifier: MIT
// The exitinfo program: its command line, its files and its exit status.
#pragma once

namespace dropswap::exitinfo {

/// Exit statuses, as diff has them.
inline constexpr int kSame = 0;
inline constexpr int kDifferent = 1;
inline constexpr int kTrouble = 2;

/// Runs one command; returns the exit status.
int RunExitinfo(int argument_count, char** arguments);

}  // namespace dropswap::exitinfo
