// SPDX-License-Identifier: MIT
// Runs the built program as a child process and collects what it left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dropswap::testing {

struct RunOptions {
  std::string directory;               // the child's current directory
  std::vector<std::string> arguments;  // argv[1] on; any bytes but NUL
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TZ=UTC"};
  bool close_standard_output = false;
  bool close_standard_error = false;
  bool standard_error_on_terminal = false;  // a pseudo terminal, with TERM=xterm unless set
  std::string standard_error_path;          // non-empty: standard error goes to this file
  long long file_size_limit = -1;           // RLIMIT_FSIZE in bytes; -1: none
  /// POSIX: the child's user and group (the test must be root); -1: the test's own.
  int user_id = -1;
  int group_id = -1;
  /// POSIX: a descriptor of the test that the child gets as it is, and nobody reads (a full
  /// pipe); -1: the runner's own pipe.
  int standard_output_descriptor = -1;
  int standard_error_descriptor = -1;
  bool close_standard_input = false;
  /// POSIX: non-empty: the child is chrooted here first; `program` and `directory` lie inside.
  std::string root_directory;
  std::string program;  // empty: the shipped program
  int timeout_seconds = 20;
};

/// SIGKILL; on Windows, a process ended by the fault seam's TerminateProcess reports it too.
inline constexpr int kKillSignal = 9;

struct RunResult {
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;
  bool timed_out = false;
  std::string standard_output;
  /// The terminal's output when standard_error_on_terminal. On Windows its rows with LF line
  /// ends, so that screens compare alike; standard_error_bytes keeps the CR LF.
  std::string standard_error;
  std::string standard_error_bytes;
  /// Why the program could not be started; empty when it was. Also written to this process's
  /// standard error, so that a test that fails on it says why.
  std::string start_failure;
};

RunResult RunProgram(const RunOptions& options);

/// The shipped program in `directory` with `arguments`, plain console.
RunResult RunDropswap(const std::string& directory, const std::vector<std::string>& arguments);

/// The test-only runner, which takes fault settings before "--" and the program's arguments
/// after it: "--fail N ERROR", "--fail-after N ERROR" (operation N runs, then reports ERROR),
/// "--kill N", "--rename-fallback", "--no-hard-links", "--replace-in-two-steps" (no atomic
/// replace, as on DOS),
/// "--count-file PATH", "--trace-file PATH", "--wait-limit MILLISECONDS",
/// "--clock YYYY-MM-DDTHH:MM:SS.hh", "--folder-lock-refused", "--lock-stale-seconds N".
RunResult RunFaultRunner(const std::string& directory, const std::vector<std::string>& settings,
                         const std::vector<std::string>& arguments);

/// A wait limit well past the notice's second and far short of the real bound.
inline constexpr std::uint32_t kShortWaitMilliseconds = 1000;

/// `options` for the shipped program, turned into the fault runner's run of it with every
/// bounded wait given up after `milliseconds`: one test waits out the real bound, the others
/// this shortened one.
RunOptions WithShortenedWaits(RunOptions options,
                              std::uint32_t milliseconds = kShortWaitMilliseconds);

}  // namespace dropswap::testing
