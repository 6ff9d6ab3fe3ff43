// SPDX-License-Identifier: MIT
// The program's arguments as the platform hands them over.
#pragma once

namespace dropswap::platform {

struct ProgramArguments {
  int count;
  /// As the program shows and keeps them: the bytes typed on POSIX, the code page 437 byte of
  /// each character on Windows ('?' where it has none).
  char** texts;
  /// As the seam takes names (record_files.h): the bytes typed on POSIX, UTF-8 on Windows.
  char** names;
};

/// The arguments of this process; `count` and `values` are what main received.
ProgramArguments ReadProgramArguments(int count, char** values);

}  // namespace dropswap::platform
