// SPDX-License-Identifier: MIT
// The program entry: one straight pass from start-up to the closing line.
#pragma once

namespace dropswap {

/// Runs the whole program on the platform's arguments (platform/arguments.h): `arguments` as
/// the program keeps them, `names` as the file layer takes them; never returns.
[[noreturn]] void RunProgramEntry(int argument_count, char** arguments, char** names);

}  // namespace dropswap
