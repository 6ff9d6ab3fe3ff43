// SPDX-License-Identifier: MIT
// What one rename costs on the benchmark's file system: onto a free name, and onto an existing
// file, which ext4 makes write the new file's data first. Prints both medians in milliseconds.
//   rename_cost FOLDER [ROUNDS]
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A fresh drop file's worth of data, written and closed as the program writes its temporary.
bool WriteRecord(const std::string& path) {
  static const std::vector<char> record(2363, 'r');
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (descriptor < 0) return false;
  const bool written =
      ::write(descriptor, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  return ::close(descriptor) == 0 && written;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: rename_cost FOLDER [ROUNDS]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 500;
  const std::string temporary = folder + "/EXITINFO.$$$";
  const std::string target = folder + "/EXITINFO.BBS";
  std::vector<double> replacing, free_name;
  if (!WriteRecord(target)) return 1;
  for (int round = 0; round < rounds; ++round) {
    if (!WriteRecord(temporary)) return 1;
    double start = Now();
    if (::rename(temporary.c_str(), target.c_str()) != 0) return 1;
    replacing.push_back(Now() - start);

    const std::string fresh = folder + "/FREE" + std::to_string(round);
    if (!WriteRecord(temporary)) return 1;
    start = Now();
    if (::rename(temporary.c_str(), fresh.c_str()) != 0) return 1;
    free_name.push_back(Now() - start);
    ::unlink(fresh.c_str());
  }
  ::unlink(target.c_str());
  std::printf(
      "rename onto a free name: %.3f ms, rename replacing a file: %.3f ms (medians of %d)\n",
      Median(free_name), Median(replacing), rounds);
  return 0;
}
