// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/input_file.h"
#include "platform/windows/text.h"

namespace dropswap::platform {

namespace {

// A console or NUL is a character device to the C runtime, a pipe a FIFO.
InputFileType TypeOf(unsigned short mode) {
  switch (mode & _S_IFMT) {
    case _S_IFREG:
      return InputFileType::kRegular;
    case _S_IFDIR:
      return InputFileType::kDirectory;
    case _S_IFIFO:
      return InputFileType::kFifo;
    case _S_IFCHR:
      return InputFileType::kCharacterDevice;
    default:
      return InputFileType::kOther;
  }
}

OpenedInput CannotOpen(int error) {
  OpenedInput opened;
  opened.error = std::strerror(error);
  return opened;
}

OpenedInput NotRegular(unsigned short mode) {
  OpenedInput opened;
  opened.outcome = InputOpenOutcome::kNotRegular;
  opened.type = TypeOf(mode);
  return opened;
}

}  // namespace

// The name is UTF-8, as the wide command line gave it: every character reaches the system.
OpenedInput OpenInputFile(const char* name) {
  const std::wstring wide = windows::WideFromUtf8(name);
  struct _stat64 status {};
  if (::_wstat64(wide.c_str(), &status) == 0 && (status.st_mode & _S_IFMT) != _S_IFREG)
    return NotRegular(status.st_mode);
  const int descriptor = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) return CannotOpen(errno);
  if (::_fstat64(descriptor, &status) != 0) {
    const int error = errno;
    ::_close(descriptor);
    return CannotOpen(error);
  }
  if ((status.st_mode & _S_IFMT) != _S_IFREG) {
    ::_close(descriptor);
    return NotRegular(status.st_mode);
  }
  OpenedInput opened;
  opened.outcome = InputOpenOutcome::kOpened;
  opened.type = InputFileType::kRegular;
  opened.handle = descriptor;
  return opened;
}

std::ptrdiff_t ReadInputFile(InputHandle handle, std::span<std::uint8_t> buffer,
                             std::string& error) {
  const unsigned count = buffer.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(buffer.size());
  const int got = ::_read(static_cast<int>(handle), buffer.data(), count);
  if (got >= 0) return got;
  error = std::strerror(errno);
  return -1;
}

void CloseInputFile(InputHandle handle) { ::_close(static_cast<int>(handle)); }

}  // namespace dropswap::platform
