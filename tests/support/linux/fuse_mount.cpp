// SPDX-License-Identifier: MIT
#include "support/linux/fuse_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace dropswap::testing {

namespace {

// Debian's fusepy is installed for the system's interpreter, not for one found on PATH.
constexpr char kPython[] = "/usr/bin/python3";
constexpr int kMountWaitMilliseconds = 10000;
constexpr int kUnmountWaitMilliseconds = 10000;

void SleepMilliseconds(int milliseconds) {
  const timespec pause{0, static_cast<long>(milliseconds) * 1000000};
  ::nanosleep(&pause, nullptr);
}

bool IsMountPoint(const std::string& path) {
  struct stat here, parent;
  return ::stat(path.c_str(), &here) == 0 && ::stat((path + "/..").c_str(), &parent) == 0 &&
         here.st_dev != parent.st_dev;
}

// Waits at most `milliseconds` for `child` to end; true when it did.
bool Reaped(pid_t child, int milliseconds, int* status) {
  for (int waited = 0;; waited += 10) {
    const pid_t ended = ::waitpid(child, status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) return true;
    if (waited >= milliseconds) return false;
    SleepMilliseconds(10);
  }
}

pid_t Start(std::vector<std::string> arguments, const std::string& output) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child != 0) return child;
  const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int nothing = ::open("/dev/null", O_RDONLY);
  if (log >= 0) {
    ::dup2(log, 1);
    ::dup2(log, 2);
  }
  if (nothing >= 0) ::dup2(nothing, 0);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool MountFailureIsFatal() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

FuseMount::FuseMount(const std::vector<std::string>& switches) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    failure_ = std::string("cannot mount FUSE: /dev/fuse: ") + std::strerror(errno);
    return;
  }
  if (::geteuid() != 0) {
    failure_ = "cannot mount FUSE: the tests do not run as root";
    return;
  }
  std::vector<std::string> arguments = {kPython, DROPSWAP_MISBEHAVING_FS, backing_.path(),
                                        mount_point_.path()};
  arguments.insert(arguments.end(), switches.begin(), switches.end());
  const std::string output = logs_ / "server.txt";
  server_ = Start(arguments, output);
  if (server_ < 0) {
    failure_ = std::string("cannot mount FUSE: fork: ") + std::strerror(errno);
    return;
  }
  for (int waited = 0; waited < kMountWaitMilliseconds; waited += 10) {
    if (IsMountPoint(mount_point_.path())) {
      mounted_ = true;
      return;
    }
    int status;
    if (::waitpid(server_, &status, WNOHANG) == server_) {
      server_ = -1;
      failure_ = "cannot mount FUSE: the file system ended: " + ReadText(output);
      return;
    }
    SleepMilliseconds(10);
  }
  failure_ = "cannot mount FUSE: no mount within 10 seconds: " + ReadText(output);
}

FuseMount::~FuseMount() {
  if (!mounted_ && server_ > 0) ::kill(server_, SIGKILL);
  if (mounted_) {
    const pid_t unmount = Start({"/bin/fusermount", "-u", mount_point_.path()}, logs_ / "unmount");
    int status = 0;
    if (unmount > 0 && !Reaped(unmount, kUnmountWaitMilliseconds, &status)) {
      ::kill(unmount, SIGKILL);
      Reaped(unmount, kUnmountWaitMilliseconds, &status);
    }
    if (IsMountPoint(mount_point_.path())) ::umount2(mount_point_.path().c_str(), MNT_DETACH);
  }
  if (server_ > 0) {
    int status;
    if (!Reaped(server_, kUnmountWaitMilliseconds, &status)) {
      ::kill(server_, SIGKILL);
      Reaped(server_, kUnmountWaitMilliseconds, &status);
    }
  }
}

}  // namespace dropswap::testing
