// SPDX-License-Identifier: MIT
#include "support/platform_support.h"

namespace dropswap::testing {

// Reports permission bits as absent on Windows and gives CR LF as the line end of redirected
// output.
bool PlatformHas(Feature feature) {
  switch (feature) {
    case Feature::kPermissionBits:
      return false;
  }
  return false;
}

std::string RedirectedLineEnd() { return "\r\n"; }

}  // namespace dropswap::testing
