// SPDX-License-Identifier: MIT
// The process: its start, its two ways out, and standard output for the "Runtime error" line.
#pragma once

#include <cstdint>

#include "platform/bounded_wait.h"

namespace dropswap::platform {

/// Opens any closed descriptor among 0 to 2 on the null device; ignores SIGXFSZ, and SIGPIPE from
/// the first write that may meet a pipe (on Windows: no critical-error boxes, closed standard
/// handles forgotten). A primitive.
void PrepareProcess();

/// Writes what of `bytes` goes out to standard output by `deadline` and drops the rest;
/// failures never change how the run ends. A primitive.
void WriteStandardOutput(const char* bytes, std::uint32_t count, const Deadline& deadline);

/// Ends the process with `status`, after freeing this run's folder lock and the test seam's count
/// report (shared code).
[[noreturn]] void EndProcess(std::uint8_t status);

}  // namespace dropswap::platform
