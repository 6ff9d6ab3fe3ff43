// SPDX-License-Identifier: MIT
#include "exitinfo/program.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/exit_info.h"
#include "exitinfo/listings.h"
#include "platform/help.h"
#include "platform/input_file.h"
#include "platform/terminal.h"

#ifndef EXITINFO_VERSION
#error "the build defines EXITINFO_VERSION"
#endif

namespace dropswap::exitinfo {

namespace {

constexpr char kUsage[] =
    "Usage: exitinfo show [--json] FILE\n"
    "       exitinfo diff FILE_A FILE_B\n"
    "       exitinfo --help | --version\n"
    "\n"
    "Reads an EXITINFO.BBS drop file by field name: RA 2.00's layout (2363 bytes or more)\n"
    "or RA 1.10/1.11's (1493 bytes or more). It only reads; it never writes a drop file.\n"
    "\n"
    "  show FILE         one line per field: offset, name, value\n"
    "  show --json FILE  one JSON object, a key per field\n"
    "  diff A B          the fields whose values differ, with both values. With A the\n"
    "                    EXITINFO.N$$ that dropswap O kept and B the door's EXITINFO.BBS, it\n"
    "                    compares B with what mode O gave the door and tells of each change\n"
    "                    whether mode N carries it back into RA's record or drops it.\n"
    "\n"
    "Exit status: 0 done (diff: the same), 1 diff: different, 2 trouble.\n";

constexpr char kTryHelp[] = "Try 'exitinfo --help'.\n";

struct DropFile {
  std::uint64_t size = 0;  // counted to at most the longer record and kTrailingBytesCounted + 1
  Layout layout = Layout::kNew;
  std::vector<std::uint8_t> record;  // without the trailing bytes
};

void Complain(std::string_view file_name, std::string_view what) {
  const std::string shown = SafelyShown(file_name);
  std::fprintf(stderr, "exitinfo: %.*s: %.*s\n", static_cast<int>(shown.size()), shown.data(),
               static_cast<int>(what.size()), what.data());
}

int UsageError(std::string_view what) {
  std::fprintf(stderr, "exitinfo: %.*s\n%s", static_cast<int>(what.size()), what.data(), kTryHelp);
  return kTrouble;
}

// Standard output may be a closed pipe or a full disk: that is trouble too.
bool Emit(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && written;
}

int EmitOrComplain(const std::string& text, int status) {
  if (Emit(text)) return status;
  Complain("standard output", std::string("cannot write: ") + std::strerror(errno));
  return kTrouble;
}

std::string NotRegularText(platform::InputFileType type) {
  switch (type) {
    case platform::InputFileType::kDirectory:
      return "a directory, not a regular file";
    case platform::InputFileType::kFifo:
      return "a FIFO, not a regular file";
    case platform::InputFileType::kCharacterDevice:
      return "a character device, not a regular file";
    case platform::InputFileType::kBlockDevice:
      return "a block device, not a regular file";
    case platform::InputFileType::kSocket:
      return "a socket, not a regular file";
    case platform::InputFileType::kRegular:
    case platform::InputFileType::kOther:
      break;
  }
  return "not a regular file";
}

// The first bytes up to the longer record's size are kept; the rest are only counted, and
// only so far that a huge file is told from one of 1 MiB.
std::optional<DropFile> LoadDropFile(const char* name) {
  const platform::OpenedInput opened = platform::OpenInputFile(name);
  if (opened.outcome == platform::InputOpenOutcome::kCannotOpen) {
    Complain(name, "cannot open: " + opened.error);
    return std::nullopt;
  }
  if (opened.outcome == platform::InputOpenOutcome::kNotRegular) {
    Complain(name, NotRegularText(opened.type));
    return std::nullopt;
  }
  constexpr std::uint64_t kMostRead = kNewRecordSize + kTrailingBytesCounted + 1;
  DropFile file;
  std::vector<std::uint8_t> chunk(std::size_t{64} * 1024);
  std::string error;
  while (file.size < kMostRead) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), kMostRead - file.size));
    const std::ptrdiff_t got =
        platform::ReadInputFile(opened.handle, {chunk.data(), wanted}, error);
    if (got < 0) {
      platform::CloseInputFile(opened.handle);
      Complain(name, "cannot read: " + error);
      return std::nullopt;
    }
    if (got == 0) break;
    const auto count = static_cast<std::size_t>(got);
    const std::size_t kept = std::min(count, kNewRecordSize - file.record.size());
    file.record.insert(file.record.end(), chunk.begin(),
                       chunk.begin() + static_cast<std::ptrdiff_t>(kept));
    file.size += count;
  }
  platform::CloseInputFile(opened.handle);
  const std::optional<Layout> layout = LayoutOfSize(file.size);
  if (!layout) {
    Complain(name, std::to_string(file.size) +
                       " bytes, too short for a drop file: RA 1.10/1.11's layout has " +
                       std::to_string(kOldRecordSize) + " bytes, RA 2.00's " +
                       std::to_string(kNewRecordSize));
    return std::nullopt;
  }
  file.layout = *layout;
  file.record.resize(RecordSize(file.layout));
  return file;
}

Style OutputStyle() {
  return platform::PrepareStandardOutput() == platform::StandardOutputKind::kColourTerminal
             ? Style::kColour
             : Style::kPlain;
}

int Show(const std::vector<std::string_view>& operands, bool json) {
  if (operands.size() != 1) return UsageError("show takes one file");
  const std::string name(operands[0]);
  const std::optional<DropFile> file = LoadDropFile(name.c_str());
  if (!file) return kTrouble;
  if (!json)
    return EmitOrComplain(ShowListing(name, file->size, file->layout, file->record, OutputStyle()),
                          kSame);
  // The object holds the fields and nothing else; trailing bytes are told on the side.
  if (file->size > file->record.size()) {
    Complain(name,
             TrailingBytesText(file->size - file->record.size()) + " past the record, not shown");
  }
  return EmitOrComplain(JsonListing(file->layout, file->record), kSame);
}

int Diff(const std::vector<std::string_view>& operands) {
  if (operands.size() != 2) return UsageError("diff takes two files");
  const std::string name_a(operands[0]);
  const std::string name_b(operands[1]);
  const std::optional<DropFile> a = LoadDropFile(name_a.c_str());
  const std::optional<DropFile> b = LoadDropFile(name_b.c_str());
  if (!a || !b) return kTrouble;
  const std::vector<FieldDifference> differences =
      DiffRecords(a->layout, a->record, b->layout, b->record);
  return EmitOrComplain(DiffListing(differences, OutputStyle()),
                        differences.empty() ? kSame : kDifferent);
}

}  // namespace

int RunExitinfo(int argument_count, char** arguments) {
  std::vector<std::string_view> words(arguments + 1, arguments + argument_count);
  if (words.empty()) return UsageError("no command");
  for (const std::string_view word : words) {
    if (word == "--") break;
    // "/?" too where the system's users type it (Windows).
    if (platform::ReadHelpRequest(word) == platform::HelpRequest::kUsage)
      return EmitOrComplain(kUsage, kSame);
  }
  if (words[0] == "--version")
    return EmitOrComplain(std::string("exitinfo ") + EXITINFO_VERSION + "\n", kSame);
  const std::string_view command = words[0];
  bool json = false;
  bool options_end = false;
  std::vector<std::string_view> operands;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (!options_end && word == "--") {
      options_end = true;
    } else if (!options_end && command == "show" && word == "--json") {
      json = true;
    } else if (!options_end && word.size() > 1 && word[0] == '-') {
      return UsageError("unknown option '" + SafelyShown(word) + "'");
    } else {
      operands.push_back(word);
    }
  }
  if (command == "show") return Show(operands, json);
  if (command == "diff") return Diff(operands);
  return UsageError("unknown command '" + SafelyShown(command) + "'");
}

}  // namespace dropswap::exitinfo
