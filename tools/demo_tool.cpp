// SPDX-License-Identifier: MIT
// The demo's helper: writes the sample RA 2.00 drop file and plays a door on the old layout.
// What the files hold is shown by exitinfo, as a sysop would look at them.
// Exit status: 0 done, 2 trouble.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sample_record.h"

namespace {

using dropswap::sample::GetWord;
using dropswap::sample::PutWord;

using Bytes = std::vector<std::uint8_t>;

// The door patches a fixed byte offset, so a file of any other length is refused before it is
// touched. This check also keeps both bytes of the word at offset 435 inside the buffer.
constexpr std::size_t kOldSize = 1493;
constexpr std::uint16_t kMinutesSpentByDoor = 15;

// Reports its own failure on stderr and returns nullopt. An empty file is not a failure here: it
// gives an empty vector, which PlayDoor then turns away by its size.
std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "demo_tool: cannot open %s\n", path.c_str());
    return std::nullopt;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "demo_tool: cannot read %s\n", path.c_str());
    return std::nullopt;
  }
  return bytes;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may reach the disk only at close, so the stream is tested afterwards; a failed
  // open or write also leaves it in the failed state.
  out.close();
  if (!out) {
    std::fprintf(stderr, "demo_tool: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

int WriteSample(const std::string& path) {
  const Bytes record = dropswap::sample::SampleNewRecord();
  if (!WriteFile(path, record)) return 2;
  std::printf("Wrote %s: a sample RA 2.00 drop file of %zu bytes.\n", path.c_str(), record.size());
  return 0;
}

// Rewrites the file in place with the same length. Only the two bytes of the time-left word can
// differ; all others go back as they were read.
int PlayDoor(const std::string& path) {
  std::optional<Bytes> bytes = ReadFile(path);
  if (!bytes) return 2;
  if (bytes->size() != kOldSize) {
    std::fprintf(stderr, "demo_tool: %s is %zu bytes; the door reads the old layout (%zu bytes)\n",
                 path.c_str(), bytes->size(), kOldSize);
    return 2;
  }
  const std::size_t offset = dropswap::sample::kOldTimeLeftOffset;
  const std::uint16_t before = GetWord(*bytes, offset);
  // The comparison stops the unsigned value from wrapping: 60 becomes 45, 10 becomes 0, whereas 10
  // - 15 cast to 16 bits would be 65521 + 10 = 65531.
  const std::uint16_t after =
      before > kMinutesSpentByDoor ? static_cast<std::uint16_t>(before - kMinutesSpentByDoor) : 0;
  PutWord(*bytes, offset, after);
  if (!WriteFile(path, *bytes)) return 2;
  std::printf(
      "The door changed one field: the caller spent %u minutes, time left %u -> %u minutes "
      "(old offset %zu).\n",
      kMinutesSpentByDoor, before, after, offset);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: dropswap_demo_tool write-sample FILE\n"
               "       dropswap_demo_tool play-door FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "write-sample") return WriteSample(args[1]);
  if (args.size() == 2 && args[0] == "play-door") return PlayDoor(args[1]);
  return Usage();
}
