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

}  // namespace

bool native::LookAtName(const char* name, InputFileType* type) {
  struct stat status {};
  if (::stat(name, &status) != 0) return false;
  *type = TypeOf(status.st_mode);
  return true;
}

// Non-blocking in case the name has been given to a FIFO since: it opens without a writer.
bool native::OpenForReading(const char* name, InputHandle* handle, std::string& error) {
  const int descriptor = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    error = std::strerror(errno);
    return false;
  }
  *handle = descriptor;
  return true;
}

bool native::LookAtHandle(InputHandle handle, InputFileType* type, std::string& error) {
  struct stat status {};
  if (::fstat(static_cast<int>(handle), &status) != 0) {
    error = std::strerror(errno);
    return false;
  }
  *type = TypeOf(status.st_mode);
  return true;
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
