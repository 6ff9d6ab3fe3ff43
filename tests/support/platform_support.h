// SPDX-License-Identifier: MIT
// What the system under the tests has; cases that need something it lacks are skipped.
#pragma once

#include <cstdint>
#include <string>

namespace dropswap::testing {

enum class Feature : std::uint8_t {
  kPermissionBits,  // POSIX mode bits: on Windows a file has the read-only attribute alone
};

bool PlatformHas(Feature feature);

/// How plain console text ends its lines when standard error is a file or a pipe.
std::string RedirectedLineEnd();

}  // namespace dropswap::testing
