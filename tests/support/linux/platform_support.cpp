// SPDX-License-Identifier: MIT
#include "support/platform_support.h"

namespace dropswap::testing {

bool PlatformHas(Feature /*feature*/) { return true; }

std::string RedirectedLineEnd() { return "\n"; }

}  // namespace dropswap::testing
