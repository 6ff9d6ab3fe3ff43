// The program entry: one straight pass from start-up to the closing line.
#pragma once

namespace dropswap {

/// Runs the whole program on the platform's arguments; never returns.
[[noreturn]] void RunProgramEntry(int argument_count, char** arguments);

}  // namespace dropswap
