// SPDX-License-Identifier: MIT
// How errno values become DOS error numbers: one table for the whole POSIX layer.
#pragma once

#include <cerrno>
#include <cstdint>

#include "platform/errors.h"

namespace dropswap::platform::posix {

/// Whether the directory of the name a request used exists; it decides between 2 and 3.
enum class Directory : std::uint8_t { kExists, kMissing };

/// Whether the request was a write; a full disk is 101 only there.
enum class Request : std::uint8_t { kOther, kWrite };

/// The DOS error number for the errno value `code`.
constexpr ErrorNumber ErrorFromErrno(int code, Directory directory, Request request) {
  switch (code) {
    case ENOENT:
      return directory == Directory::kMissing ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EROFS:
      return kWriteProtected;
    case EIO:
      return kGeneralFailure;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the file size limit, which DOS knows only as a full disk
      return request == Request::kWrite ? kDiskFull : kAccessDenied;
    default:
      // EACCES, EPERM, EISDIR, EEXIST, ETXTBSY, EBUSY and everything DOS has no number for.
      return kAccessDenied;
  }
}

}  // namespace dropswap::platform::posix
