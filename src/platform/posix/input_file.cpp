// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/input_file.h"

namespace dropswap::platform {

namespace {

InputFileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return InputFileType::kRegular;
  if (S_ISDIR(mode)) return InputFileType::kDirectory;
  if (S_ISFIFO(mode)) return InputFileType::kFifo;
  if (S_ISCHR(mode)) return InputFileType::kCharacterDevice;
  if (S_ISBLK(mode)) return InputFileType::kBlockDevice;
  if (S_ISSOCK(mode)) return InputFileType::kSocket;
  return InputFileType::kOther;
}

OpenedInput CannotOpen(int error) {
  OpenedInput opened;
  opened.error = std::strerror(error);
  return opened;
}

OpenedInput NotRegular(mode_t mode) {
  OpenedInput opened;
  opened.outcome = InputOpenOutcome::kNotRegular;
  opened.type = TypeOf(mode);
  return opened;
}

}  // namespace

OpenedInput OpenInputFile(const char* name) {
  struct stat status {};
  // Looked at first: opening a device or a FIFO can wait, or do something of its own.
  if (::stat(name, &status) != 0) return CannotOpen(errno);
  if (!S_ISREG(status.st_mode)) return NotRegular(status.st_mode);
  // Non-blocking in case the name has been given to a FIFO since: it opens without a writer.
  const int descriptor = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return CannotOpen(errno);
  if (::fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    return CannotOpen(error);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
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
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle), buffer.data(), buffer.size());
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error = std::strerror(errno);
    return -1;
  }
}

void CloseInputFile(InputHandle handle) { ::close(static_cast<int>(handle)); }

}  // namespace dropswap::platform
