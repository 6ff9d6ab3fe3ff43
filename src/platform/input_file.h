// SPDX-License-Identifier: MIT
// A file a user names for reading, which may be anything: only a regular file is opened for
// reading, and nothing waits on a FIFO or a device on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dropswap::platform {

/// What a name stands for.
enum class InputFileType : std::uint8_t {
  kRegular,
  kDirectory,
  kFifo,
  kCharacterDevice,
  kBlockDevice,
  kSocket,
  kOther,
};

/// A file opened by OpenInputFile: a descriptor on POSIX and on Windows (the C runtime's).
using InputHandle = std::intptr_t;

enum class InputOpenOutcome : std::uint8_t { kOpened, kCannotOpen, kNotRegular };

struct OpenedInput {
  InputOpenOutcome outcome = InputOpenOutcome::kCannotOpen;
  InputFileType type = InputFileType::kOther;  // what the name stands for, once looked at
  std::string error;                           // the system's words for kCannotOpen
  InputHandle handle = -1;                     // kOpened only
};

/// Opens `name` (as ProgramArguments gives names: UTF-8 on Windows) for reading when it is a
/// regular file, or a link to one; anything else is told by its type and never read.
OpenedInput OpenInputFile(const char* name);

/// Reads up to `buffer.size()` bytes: the count, 0 at the end, or -1 with `error` set.
std::ptrdiff_t ReadInputFile(InputHandle handle, std::span<std::uint8_t> buffer,
                             std::string& error);

/// Opened for reading only: nothing is lost if closing fails.
void CloseInputFile(InputHandle handle);

// Each platform's part (input_file.cpp in its folder); OpenInputFile above is shared.
namespace native {

/// What `name` stands for, links followed; false when it cannot be looked at.
bool LookAtName(const char* name, InputFileType* type);

/// Opens for reading only, without waiting for a FIFO's writer; false with the system's words.
bool OpenForReading(const char* name, InputHandle* handle, std::string& error);

/// What the open file is; false with the system's words.
bool LookAtHandle(InputHandle handle, InputFileType* type, std::string& error);

}  // namespace native

}  // namespace dropswap::platform
