// SPDX-License-Identifier: MIT
#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace dropswap::testing {

namespace {

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

RunResult NotStarted(const char* call, RunResult result) {
  result.start_failure = std::string(call) + " failed: " + std::strerror(errno);
  std::fprintf(stderr, "the program was not started: %s\n", result.start_failure.c_str());
  return result;
}

// Copies of the programs another user can start, whatever the build folder's own modes (a
// checkout in a folder of mode 0700, as mktemp makes them), removed when the tests end.
class ProgramsForAnyone {
 public:
  ~ProgramsForAnyone() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // Tests start runs from several threads at once.
  std::string CopyOf(const std::string& program) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (const auto found = copies_.find(program); found != copies_.end()) return found->second;
    if (folder_.empty()) {
      char folder[] = "/tmp/dropswap-programs-XXXXXX";
      if (::mkdtemp(folder) == nullptr || ::chmod(folder, 0755) != 0) return program;
      folder_ = folder;
    }
    const std::string copy = folder_ + "/" + std::to_string(copies_.size());
    std::error_code error;
    std::filesystem::copy_file(program, copy, error);
    if (error || ::chmod(copy.c_str(), 0755) != 0) return program;
    return copies_[program] = copy;
  }

 private:
  std::mutex mutex_;
  std::string folder_;
  std::map<std::string, std::string> copies_;
};

std::string ProgramFor(const RunOptions& options) {
  const std::string program = options.program.empty() ? DROPSWAP_BINARY : options.program;
  if (options.user_id < 0) return program;
  static ProgramsForAnyone copies;
  return copies.CopyOf(program);
}

}  // namespace

RunResult RunProgram(const RunOptions& options) {
  RunResult result;
  std::vector<std::string> argv_strings = {ProgramFor(options)};
  argv_strings.insert(argv_strings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> env_strings = options.environment;
  if (options.standard_error_on_terminal) {
    bool has_term = false;
    for (const auto& e : env_strings) has_term = has_term || e.rfind("TERM=", 0) == 0;
    if (!has_term) env_strings.push_back("TERM=xterm");
  }
  auto argv = Pointers(argv_strings);
  auto envp = Pointers(env_strings);

  int out_pipe[2], err_pipe[2] = {-1, -1};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return NotStarted("pipe2", result);
  int terminal_master = -1, terminal_slave = -1;
  if (options.standard_error_on_terminal) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&terminal_master, &terminal_slave, nullptr, nullptr, &size) != 0)
      return NotStarted("openpty", result);
    ::fcntl(terminal_master, F_SETFD, FD_CLOEXEC);
  } else if (!options.standard_error_path.empty()) {
    err_pipe[1] =
        ::open(options.standard_error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err_pipe[1] < 0) return NotStarted("open", result);
  } else if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    return NotStarted("pipe2", result);
  }

  const pid_t child = ::fork();
  if (child < 0) {
    const int fork_error = errno;
    for (const int descriptor :
         {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], terminal_master, terminal_slave})
      if (descriptor >= 0) ::close(descriptor);
    errno = fork_error;
    return NotStarted("fork", result);
  }
  if (child == 0) {
    if (!options.root_directory.empty() &&
        (::chroot(options.root_directory.c_str()) != 0 || ::chdir("/") != 0))
      ::_exit(126);
    if (options.group_id >= 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(options.group_id)) != 0))
      ::_exit(126);
    if (options.user_id >= 0 && ::setuid(static_cast<uid_t>(options.user_id)) != 0) ::_exit(126);
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::dup2(
        options.standard_output_descriptor >= 0 ? options.standard_output_descriptor : out_pipe[1],
        1);
    ::dup2(options.standard_error_on_terminal       ? terminal_slave
           : options.standard_error_descriptor >= 0 ? options.standard_error_descriptor
                                                    : err_pipe[1],
           2);
    if (options.standard_error_on_terminal) {
      // Make the terminal the controlling one, as a login shell would have it.
      ::setsid();
      ::ioctl(2, TIOCSCTTY, 0);
    }
    if (options.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (options.close_standard_input) ::close(0);
    if (options.close_standard_output) ::close(1);
    if (options.close_standard_error) ::close(2);
    if (null_fd > 2) ::close(null_fd);
    if (terminal_slave > 2) ::close(terminal_slave);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  if (err_pipe[1] >= 0) ::close(err_pipe[1]);
  if (terminal_slave >= 0) ::close(terminal_slave);
  const int err_read = options.standard_error_on_terminal ? terminal_master : err_pipe[0];

  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_read, POLLIN, 0}};
  const double deadline = Now() + options.timeout_seconds;
  int open_streams = err_read >= 0 ? 2 : 1;
  char buffer[4096];
  while (open_streams > 0) {
    const double left = deadline - Now();
    if (left <= 0) {
      result.timed_out = true;
      ::kill(child, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left * 1000) + 1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result.standard_output : result.standard_error)
            .append(buffer, static_cast<size_t>(got));
      } else {
        // A pseudo terminal reports EIO once the child's side is closed.
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  // A child whose streams are another's may still run when both of ours are closed.
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(child, &status, result.timed_out ? 0 : WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) break;
    if (ended == 0 && Now() >= deadline) {
      result.timed_out = true;
      ::kill(child, SIGKILL);
    } else if (ended == 0) {
      ::usleep(5000);
    }
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.standard_error_bytes = result.standard_error;
  return result;
}

}  // namespace dropswap::testing
