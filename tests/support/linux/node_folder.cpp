// SPDX-License-Identifier: MIT
#include "support/linux/node_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/run_program.h"

namespace dropswap::testing {

Bytes NodeRecords::DoorRecord(Bytes record) {
  PutWord(record, kOldTimeLeftOffset, 7);
  return record;
}

const NodeRecords& TheNodeRecords() {
  static const NodeRecords records;
  return records;
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Described(const std::string& bytes) {
  const NodeRecords& records = TheNodeRecords();
  if (bytes == AsText(records.sample)) return kRasRecord;
  if (bytes == AsText(records.old)) return kOldLayoutOfRasRecord;
  if (bytes == AsText(records.door)) return kDoorsRecord;
  if (bytes == AsText(records.merged)) return kMergedRecord;
  if (bytes.size() == records.sample.size() || bytes.size() == records.old.size())
    return std::to_string(bytes.size()) + " bytes, none of the records";
  for (const Bytes* record : {&records.sample, &records.old, &records.door, &records.merged}) {
    const std::string text = AsText(*record);
    if (bytes.size() > text.size() && bytes.compare(0, text.size(), text) == 0)
      return Described(text) + ", then \"" + bytes.substr(text.size()) + "\"";
  }
  return bytes;
}

FolderContents Contents(const std::string& folder) {
  FolderContents contents;
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) {
    ADD_FAILURE() << "cannot list " << folder;
    return contents;
  }
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) continue;
    if (S_ISLNK(status.st_mode)) {
      char target[4096];
      const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
      contents[name] =
          "link to " + std::string(target, length < 0 ? 0 : static_cast<std::size_t>(length));
    } else if (S_ISFIFO(status.st_mode)) {
      contents[name] = "fifo";
    } else if (S_ISREG(status.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      contents[name] = Described(
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    } else {
      contents[name] = "other";
    }
  }
  ::closedir(directory);
  return contents;
}

FolderContents ConvertedO() {
  return {{"EXITINFO.BBS", kOldLayoutOfRasRecord}, {"EXITINFO.N$$", kRasRecord}};
}

FolderContents ConvertedN() { return {{"EXITINFO.BBS", kMergedRecord}}; }

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out.good();
}

void WriteModeInput(const std::string& folder, char mode) {
  if (mode == 'O') {
    EXPECT_TRUE(WriteFile(folder + "/EXITINFO.BBS", TheNodeRecords().sample));
    return;
  }
  EXPECT_TRUE(WriteFile(folder + "/EXITINFO.BBS", TheNodeRecords().door));
  EXPECT_TRUE(WriteFile(folder + "/EXITINFO.N$$", TheNodeRecords().sample));
}

std::string StopLineStart(int error) {
  const std::string digits = std::to_string(error);
  return "Runtime error " + std::string(3 - digits.size(), '0') + digits + " at ";
}

std::string StopLine(int error, const char* location) {
  return StopLineStart(error) + location + ".\r\n";
}

}  // namespace dropswap::testing

namespace dropswap::testing {

std::uint32_t OperationNumber(const std::vector<std::string>& settings, char mode,
                              const std::string& operation, const std::string& name) {
  ScratchDir dir, trace_dir;
  WriteModeInput(dir.path(), mode);
  std::vector<std::string> traced = settings;
  traced.insert(traced.end(), {"--trace-file", trace_dir / "trace"});
  RunFaultRunner(dir.path(), traced, {std::string(1, mode)});
  std::ifstream trace(trace_dir / "trace");
  std::string line;
  const std::string wanted = " " + operation + " " + name;
  while (std::getline(trace, line)) {
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos && line.substr(blank) == wanted)
      return static_cast<std::uint32_t>(std::stoul(line.substr(0, blank)));
  }
  return 0;
}

}  // namespace dropswap::testing
