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
  // The mask leaves the file type and drops the permission bits, which would otherwise keep any
  // case from matching.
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

}  // namespace

// The name is UTF-8, as the wide command line gave it: every character reaches the system.
bool native::LookAtName(const char* name, InputFileType* type) {
  struct _stat64 status {};
  // Failure is reported without a reason, and the type is left untouched.
  if (::_wstat64(windows::WideFromUtf8(name).c_str(), &status) != 0) return false;
  *type = TypeOf(status.st_mode);
  return true;
}

bool native::OpenForReading(const char* name, InputHandle* handle, std::string& error) {
  // Binary mode keeps the C runtime from translating line ends and from stopping at a 0x1A byte.
  // The descriptor is not inherited by child processes.
  const int descriptor =
      ::_wopen(windows::WideFromUtf8(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    error = std::strerror(errno);
    return false;
  }
  *handle = descriptor;
  return true;
}

// Asks about the file actually opened, so the answer holds even if the name has since come to mean
// another one.
bool native::LookAtHandle(InputHandle handle, InputFileType* type, std::string& error) {
  struct _stat64 status {};
  if (::_fstat64(static_cast<int>(handle), &status) != 0) {
    error = std::strerror(errno);
    return false;
  }
  *type = TypeOf(status.st_mode);
  return true;
}

std::ptrdiff_t ReadInputFile(InputHandle handle, std::span<std::uint8_t> buffer,
                             std::string& error) {
  // _read takes an unsigned count but returns an int, so larger buffers are capped. Callers must
  // expect fewer bytes than asked for; 0 means the end of the input or an empty buffer.
  const unsigned count = buffer.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(buffer.size());
  const int got = ::_read(static_cast<int>(handle), buffer.data(), count);
  if (got >= 0) return got;
  error = std::strerror(errno);
  return -1;
}

void CloseInputFile(InputHandle handle) { ::_close(static_cast<int>(handle)); }

}  // namespace dropswap::platform
