// SPDX-License-Identifier: MIT
// Writes to standard output and standard error that never wait past a deadline, without
// touching the flags of descriptors the run shares with its shell.
#pragma once

#include <cstddef>

#include "platform/bounded_wait.h"

namespace dropswap::platform::posix {

/// Writes what of `bytes` goes out to `descriptor` by `deadline` and drops the rest, quietly:
/// the screen and the "Runtime error" line, whose failures never change how the run ends.
void WriteBeforeDeadline(int descriptor, const char* bytes, std::size_t count,
                         const Deadline& deadline);

/// Ignores SIGPIPE from now on, once: a write to a pipe, a FIFO or a socket whose reader has gone
/// then gives an error number, never a silent death. Asked before the first such write only, so
/// that a run writing to none of them spends no call on it.
void IgnoreBrokenPipes();

/// Whether `descriptor` may be a terminal, as one fstat tells (a character device other than
/// the memory devices); only then is isatty worth asking.
bool MayBeTerminal(int descriptor);

}  // namespace dropswap::platform::posix
