// SPDX-License-Identifier: MIT
// The log append on an arbitrary existing log: everything before the cut at the first
// end-of-file mark of the last 128 bytes is kept (all of it when there is none), and exactly
// the two lines of the event follow. A file failure would end the process through the stop
// rule, which libFuzzer reports as a failing input.
//
// Input: flags (1: no log yet, 2: text lines as filler, 4: the name typed in lower case),
// mode, message length, filler length (two bytes, little-endian), filler seed,
// the message, then the log's own last bytes. The filler goes in front of those bytes and
// lets a short input stand for a log of up to 64 KiB.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/short_text.h"
#include "log/event_log.h"

namespace {

constexpr char kEndOfFileMark = 0x1A;
constexpr std::size_t kMarkWindow = 128;

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::string Bytes(std::size_t count) {
    const std::size_t taken = count < size - at ? count : size - at;
    std::string bytes(reinterpret_cast<const char*>(data + at), taken);
    at += taken;
    return bytes;
  }
  std::string Rest() { return Bytes(size - at); }
};

void Fail(const char* what) {
  std::fprintf(stderr, "log append: %s\n", what);
  std::abort();
}

// One scratch directory for the whole process, removed at a normal exit. In it the log as it
// lies on disk, and the same name in lower case, which finds that file too.
std::string log_path;
std::string lower_case_path;
std::string scratch_directory;

void RemoveScratch() {
  ::unlink(log_path.c_str());
  ::unlink(lower_case_path.c_str());
  ::rmdir(scratch_directory.c_str());
}

void PrepareScratch() {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
      "/log_append_fuzz.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch directory");
  scratch_directory = pattern;
  log_path = scratch_directory + "/EVENTS.LOG";
  lower_case_path = scratch_directory + "/events.log";
  std::atexit(RemoveScratch);
}

void WriteWholeFile(const std::string& bytes) {
  const int descriptor = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) Fail("cannot write the old log");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t stored = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    if (stored <= 0) Fail("cannot write the old log");
    done += static_cast<std::size_t>(stored);
  }
  ::close(descriptor);
}

std::string ReadWholeFile(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) Fail("the log is not there after the append");
  std::string bytes;
  char block[16384];
  ssize_t got;
  while ((got = ::read(descriptor, block, sizeof block)) > 0)
    bytes.append(block, static_cast<std::size_t>(got));
  ::close(descriptor);
  return bytes;
}

// The names in the scratch directory, sorted.
std::vector<std::string> DirectoryEntries() {
  std::vector<std::string> names;
  DIR* directory = ::opendir(scratch_directory.c_str());
  if (directory == nullptr) Fail("cannot list the scratch directory");
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

void Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail("cannot remove an old log");
}

// The lowest free descriptor: it grows when a call leaves a file open.
int LowestFreeDescriptor() {
  const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(descriptor);
  return descriptor;
}

std::time_t Now() {
  timespec clock{};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  return clock.tv_sec;
}

std::string TwoDigits(int value) {
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// Whether `prefix` is "> DD-Mon HH:MM:SS" for a moment between `first` and `last`; the date
// and the time are matched apart, since they are two readings of the clock.
bool PrefixFits(const std::string& prefix, std::time_t first, std::time_t last) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (prefix.size() != 17) return false;
  bool date_fits = false;
  bool time_fits = false;
  for (std::time_t moment = first; moment <= last; ++moment) {
    std::tm local{};
    if (::localtime_r(&moment, &local) == nullptr) Fail("no local time");
    const std::string date = "> " + TwoDigits(local.tm_mday) + "-" + kMonths[local.tm_mon] + " ";
    const std::string time =
        TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min) + ":" + TwoDigits(local.tm_sec);
    date_fits = date_fits || prefix.compare(0, 9, date) == 0;
    time_fits = time_fits || prefix.compare(9, 8, time) == 0;
  }
  return date_fits && time_fits;
}

void Report(const std::string& old_log, std::size_t kept, const std::string& log,
            const char* what) {
  std::fprintf(stderr, "log append: %s (old log %zu bytes, %zu of them kept, log now %zu bytes)\n",
               what, old_log.size(), kept, log.size());
  const std::size_t from = kept > 32 ? kept - 32 : 0;
  std::fprintf(stderr, "  log from byte %zu:", from);
  for (std::size_t i = from; i < log.size() && i < kept + 300; ++i)
    std::fprintf(stderr, " %02X", static_cast<unsigned>(static_cast<unsigned char>(log[i])));
  std::fprintf(stderr, "\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int free_descriptor = [] {
    PrepareScratch();
    return LowestFreeDescriptor();
  }();

  Input input{data, size};
  const std::uint8_t flags = input.Byte();
  const std::uint8_t mode_byte = input.Byte();
  const std::uint8_t message_length = input.Byte();
  const unsigned filler_low = input.Byte();
  const unsigned filler_high = input.Byte();
  const std::uint8_t filler_seed = input.Byte();
  const std::string message = input.Bytes(message_length);
  const std::string own_bytes = input.Rest();

  const bool log_exists = (flags & 1) == 0;
  std::string old_log;
  if (log_exists) {
    const std::size_t filler_size = filler_low | (filler_high << 8);
    old_log.resize(filler_size);
    // Text lines, or a byte pattern that holds an end-of-file mark every 256 bytes.
    for (std::size_t i = 0; i < filler_size; ++i)
      old_log[i] = (flags & 2) != 0 ? "old line\r\n"[i % 10]
                                    : static_cast<char>(static_cast<std::uint8_t>(filler_seed + i));
    old_log += own_bytes;
  }
  Remove(log_path);
  Remove(lower_case_path);
  if (log_exists) WriteWholeFile(old_log);
  const std::string& typed_path = (flags & 4) != 0 ? lower_case_path : log_path;
  // An existing log is found under any spelling; a new one is made as the name was typed.
  const std::string& written_path = log_exists ? log_path : typed_path;

  char mode_letter;
  switch (mode_byte % 4) {
    case 0:
      mode_letter = 'O';
      break;
    case 1:
      mode_letter = 'N';
      break;
    case 2:
      mode_letter = 'H';
      break;
    default:
      mode_letter = static_cast<char>(mode_byte);
      break;
  }
  const std::time_t before = Now();
  dropswap::WriteLogEvent(typed_path.c_str(), mode_letter, dropswap::MakeShortText(message));
  const std::time_t after = Now();

  if (LowestFreeDescriptor() != free_descriptor) Fail("the log was left open");

  std::size_t kept = old_log.size();
  const std::size_t window_start = kept > kMarkWindow ? kept - kMarkWindow : 0;
  const std::size_t mark = old_log.find(kEndOfFileMark, window_start);
  if (mark != std::string::npos) kept = mark;

  const std::string written_name = written_path.substr(scratch_directory.size() + 1);
  if (DirectoryEntries() != std::vector<std::string>{written_name})
    Fail("the scratch directory holds other files than the log");
  const std::string log = ReadWholeFile(written_path);
  if (log.size() < kept || log.compare(0, kept, old_log, 0, kept) != 0)
    Report(old_log, kept, log, "the bytes before the cut changed");

  const std::string prefix = log.substr(kept, 17);
  if (!PrefixFits(prefix, before, after + 1))
    Report(old_log, kept, log, "the first line does not open with the time of the call");
  std::string line_one = prefix;
  if (mode_letter == 'O')
    line_one += " DROPSWAP Converting EXITINFO.BBS to OLD format.";
  else if (mode_letter == 'N')
    line_one += " DROPSWAP Converting EXITINFO.BBS to NEW format.";
  else
    line_one += " DROPSWAP ERROR: " + message;
  if (line_one.size() > 255) line_one.resize(255);
  const std::string event = line_one + "\r\n" + prefix + " DROPSWAP v0.50\r\n";
  if (log.compare(kept, std::string::npos, event) != 0)
    Report(old_log, kept, log, "the two lines of the event are not exactly what follows the cut");
  return 0;
}
