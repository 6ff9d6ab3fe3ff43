// SPDX-License-Identifier: MIT
#include "app/program.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  const dropswap::platform::ProgramArguments arguments =
      dropswap::platform::ReadProgramArguments(argc, argv);
  dropswap::RunProgramEntry(arguments.count, arguments.texts, arguments.names);
}
