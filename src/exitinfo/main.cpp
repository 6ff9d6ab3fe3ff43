// SPDX-License-Identifier: MIT
// exitinfo: reads either layout of EXITINFO.BBS by field name, and tells what a door changed.
#include <cstdio>

#include "exitinfo/program.h"
#include "platform/arguments.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // Names as the platform takes them: UTF-8 from the wide command line on Windows.
  const dropswap::platform::ProgramArguments arguments =
      dropswap::platform::ReadProgramArguments(argc, argv);
  static_cast<void>(dropswap::platform::PrepareStandardOutput());
  const int status = dropswap::exitinfo::RunExitinfo(arguments.count, arguments.names);
  std::fflush(stdout);
  // The next program in the console (the door, after DOOR.BAT) finds it as it was.
  dropswap::platform::RestoreStandardOutput();
  return status;
}
