// SPDX-License-Identifier: MIT
#include "support/run_program.h"

#include <string>
#include <utility>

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

RunOptions WithShortenedWaits(RunOptions options, std::uint32_t milliseconds) {
  std::vector<std::string> arguments = {"--wait-limit", std::to_string(milliseconds), "--"};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  options.arguments = std::move(arguments);
  options.program = DROPSWAP_FAULT_RUNNER;
  return options;
}

}  // namespace dropswap::testing
