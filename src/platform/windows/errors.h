// SPDX-License-Identifier: MIT
// How Windows error codes become DOS error numbers: one table for the whole Windows file layer.
#pragma once

#include <cstdint>

#include "platform/errors.h"

namespace dropswap::platform::windows {

/// Whether the request was a write; a short write is 101 there.
enum class Request : std::uint8_t { kOther, kWrite };

/// The DOS error number for the Windows error code `code` (GetLastError).
constexpr ErrorNumber ErrorFromWindows(std::uint32_t code, Request request) {
  switch (code) {
    case 0:
      // A call that failed without saying why.
      return request == Request::kWrite ? kDiskFull : kAccessDenied;
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
      return kDiskFull;
    case 80:   // ERROR_FILE_EXISTS
    case 183:  // ERROR_ALREADY_EXISTS
      return kAccessDenied;
    case 123:  // ERROR_INVALID_NAME
    case 161:  // ERROR_BAD_PATHNAME
    case 206:  // ERROR_FILENAME_EXCED_RANGE
      return kPathNotFound;
    default:
      break;
  }
  // The critical errors, write-protected (19) to general failure (31), as DOS reports them.
  if (code >= 19 && code <= 31) return ErrorNumber{static_cast<std::uint16_t>(code - 19 + 150)};
  if (code < 100) return ErrorNumber{static_cast<std::uint16_t>(code)};
  return kAccessDenied;
}

}  // namespace dropswap::platform::windows
