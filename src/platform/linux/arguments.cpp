// SPDX-License-Identifier: MIT
#include "platform/arguments.h"

namespace dropswap::platform {

ProgramArguments ReadProgramArguments(int count, char** values) {
  return ProgramArguments{count, values, values};
}

}  // namespace dropswap::platform
