// SPDX-License-Identifier: MIT
#include "support/run_program.h"

namespace dropswap::testing {

RunResult RunDropswap(const std::string& directory, const std::vector<std::string>& arguments) {
  RunOptions options;
  options.directory = directory;
  options.arguments = arguments;
  return RunProgram(options);
}

RunResult RunFaultRunner(const std::string& directory, const std::vector<std::string>& settings,
                         const std::vector<std::string>& arguments) {
  RunOptions options;
  options.directory = directory;
  options.program = DROPSWAP_FAULT_RUNNER;
  options.arguments = settings;
  options.arguments.push_back("--");
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  return RunProgram(options);
}

}  // namespace dropswap::testing
