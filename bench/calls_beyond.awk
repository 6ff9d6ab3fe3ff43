# SPDX-License-Identifier: MIT
# The system calls of one run beyond those of the bare swap, each with its reason, mode O beside
# mode N:
#   awk -f bench/calls_beyond.awk BARE_O PROGRAM_O BARE_N PROGRAM_N
# Each file is `strace -o` of one process. A call is keyed by its name and the file it is about
# (its path, or the path its descriptor was opened with); a call of the program whose key the
# bare swap's run has too is the same work, and the rest is listed.

function quoted(text,    start, rest) {
  start = index(text, "\"")
  if (start == 0) return "?"
  rest = substr(text, start + 1)
  return substr(rest, 1, index(rest, "\"") - 1)
}

function descriptor_name(fd) {
  if (fd == "0") return "stdin"
  if (fd == "1") return "stdout"
  if (fd == "2") return "stderr"
  return (fd in opened) ? opened[fd] : "fd " fd
}

function first_argument(args,    fd) {
  fd = args
  sub(/[,)].*/, "", fd)
  return fd
}

function key_of(line,    name, args) {
  name = line
  sub(/\(.*/, "", name)
  args = line
  sub(/^[a-z0-9_]+\(/, "", args)
  if (name == "openat") return "openat " quoted(args)
  if (name == "newfstatat") {
    if (args ~ /^AT_FDCWD, "/)
      return (args ~ /AT_SYMLINK_NOFOLLOW/ ? "lstat " : "stat ") quoted(args)
    return "fstat " descriptor_name(first_argument(args))
  }
  if (name ~ /^(link|rename|renameat2|unlink|getxattr|lgetxattr|setxattr|removexattr)$/)
    return name " " quoted(args)
  if (name ~ /^(read|write|pread64|pwrite64|close|flock|fsetxattr|fgetxattr|fremovexattr|fchmod|fchown|getdents64|ftruncate|fstatfs|ioctl|fcntl|lseek)$/)
    return name " " descriptor_name(first_argument(args))
  if (name == "rt_sigaction") return name " " first_argument(args)
  return name
}

function reason(key) {
  if (key == "poll") return "one look at descriptors 0 to 2: a closed one gets the null device, so that no drop file takes its number"
  if (key == "rt_sigaction SIGPIPE") return "SIGPIPE ignored: a closed pipe gives an error number, never a silent death"
  if (key == "rt_sigaction SIGXFSZ") return "SIGXFSZ ignored: a file size limit is a full disk, never a silent death"
  if (key == "fstat stderr") return "what the screen is: no poll, no timer, no isatty where a write cannot wait and no terminal is"
  if (key == "write stderr") return "the screen in two writes: the banner goes before the lock, which another run may hold a while"
  if (key == "fstat .") return "the folder's own mode and identity at its one scan: the lock's classes, the sticky bit"
  if (key == "fstat EXITINFO.LCK") return "after the flock: the lock not erased meanwhile, its owner and mode, on a block device or not"
  if (key == "lstat EXITINFO.BBS") return "a lock root makes belongs to the drop file's owner"
  if (key == "getpid") return "the run's number, in the lock"
  if (key == "pwrite64 EXITINFO.LCK") return "the lock's content: which run holds it, since when, and how"
  if (key == "openat EXITINFO.BBS") return "the measuring step's own open of the drop file"
  if (key == "fstat EXITINFO.BBS") return "its one measure"
  if (key == "close EXITINFO.BBS") return "and its close"
  if (key == "getxattr EXITINFO.BBS") return "the access ACL of the file replaced, kept on the new file"
  if (key == "fsetxattr EXITINFO.$$$") return "the new file's ACL and permission bits, the model's, in one call"
  if (key == "lstat EXITINFO.LCK") return "the lock still this run's, through its name: before each change, and before it is erased"
  if (key == "pread64 EXITINFO.LCK") return "at the end, the lock's content still this run's before it is erased"
  return "(no reason recorded)"
}

FNR == 1 {
  ++file
  delete opened
}

/^\+\+\+|^---|^exit_group/ { next }

{
  key = key_of($0)
  if (key ~ /^openat / && $NF ~ /^[0-9]+$/) opened[$NF] = substr(key, 8)
  if (key ~ /^close / && first_argument(substr($0, 7)) in opened) delete opened[first_argument(substr($0, 7))]
  if (file == 1 || file == 3) {
    ++bare[file, key]
    next
  }
  if (bare[file - 1, key] > 0) {
    --bare[file - 1, key]
    next
  }
  if (!(key in seen)) {
    seen[key] = 1
    order[++keys] = key
  }
  ++beyond[file, key]
  ++total[file]
}

END {
  printf "  %6s %6s  %-24s %s\n", "mode O", "mode N", "call", "reason"
  for (i = 1; i <= keys; ++i) {
    key = order[i]
    printf "  %6d %6d  %-24s %s\n", beyond[2, key], beyond[4, key], key, reason(key)
  }
  printf "  %6d %6d  %-24s %s\n", total[2], total[4], "in all", "beyond the bare swap's"
}
