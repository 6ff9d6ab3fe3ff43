// SPDX-License-Identifier: MIT
#include "platform/dos/errors.h"

#include <gtest/gtest.h>

namespace dropswap::platform::dos {
namespace {

struct Mapping {
  std::uint16_t code;
  std::uint16_t extended;
  std::uint8_t critical_error;
  std::uint16_t expected;
};

// DOSBox raises no critical error, so the mapping is pinned here.
TEST(DosErrorsTest, MapsAsTheProgramCountsDosErrors) {
  const Mapping mappings[] = {
      {2, 0, 0, 2},  // DOS's own numbers pass unchanged
      {3, 0, 0, 3},
      {5, 0, 0, 5},
      {32, 0, 0, 32},     // a sharing violation reported at once
      {80, 0, 0, 5},      // 5Bh on an existing name
      {83, 19, 1, 150},   // "fail" on a write-protected disk
      {83, 21, 3, 152},   // drive not ready
      {83, 31, 13, 162},  // general failure
      {83, 32, 0, 32},    // SHARE's violations stay themselves
      {83, 33, 0, 33},
      {83, 0, 1, 150},  // no extended error: the handler's note decides
      {83, 0, 13, 162},
      {83, 0, 0, 162},  // neither: a general failure
      {83, 5, 0, 162},
      // A noted critical error decides, whatever DOS returned after it (FreeDOS: 5, 3 or 6).
      {5, 0, 1, 150},
      {3, 0, 3, 152},
      {6, 0, 13, 162},
      {2, 0, 5, 154},
      {80, 0, 1, 150},
      {83, 32, 1, 150},  // the note outranks what 59h says
      // SHARE's violations reported through int 24h.
      {5, 0, 14, 32},
      {83, 0, 14, 32},
      {83, 0, 15, 33},
      // An invalid disk change and the codes past it: a general failure.
      {5, 0, 16, 162},
      {5, 0, 21, 162},
  };
  for (const Mapping& mapping : mappings) {
    EXPECT_EQ(MapDosError(mapping.code, mapping.extended, mapping.critical_error).value,
              mapping.expected)
        << mapping.code << " " << mapping.extended << " " << int{mapping.critical_error};
  }
}

}  // namespace
}  // namespace dropswap::platform::dos
