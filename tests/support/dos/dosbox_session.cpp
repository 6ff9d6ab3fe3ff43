// SPDX-License-Identifier: MIT
#include "support/dos/dosbox_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace dropswap::testing::dos {

namespace {

constexpr std::size_t kHeaderSize = 16;

std::string ReadWhole(const std::string& path, bool* found = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (found != nullptr) *found = static_cast<bool>(in);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

CaseResult ParseResult(const std::string& bytes) {
  CaseResult result;
  if (bytes.size() < kHeaderSize || bytes.compare(0, 4, "DRES") != 0) return result;
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
  result.ran = true;
  result.status = byte(4);
  result.how_ended = byte(5);
  result.exec_error = byte(6) | byte(7) << 8;
  result.video_mode = byte(8);
  result.columns = byte(9);
  result.rows = byte(10);
  result.cursor_column = byte(11) + 1;
  result.cursor_row = byte(12) + 1;
  result.cells.assign(bytes.begin() + kHeaderSize, bytes.end());
  return result;
}

}  // namespace

char CaseResult::CharacterAt(int column, int row) const {
  const std::size_t at = static_cast<std::size_t>(((row - 1) * columns + column - 1) * 2);
  return at < cells.size() ? static_cast<char>(cells[at]) : '\0';
}

int CaseResult::AttributeAt(int column, int row) const {
  const std::size_t at = static_cast<std::size_t>(((row - 1) * columns + column - 1) * 2 + 1);
  return at < cells.size() ? cells[at] : -1;
}

std::string CaseResult::Row(int row) const {
  std::string text;
  for (int column = 1; column <= columns; ++column) text += CharacterAt(column, row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::pair<int, std::string>> CaseResult::Runs(int row) const {
  const std::size_t length = Row(row).size();
  std::vector<std::pair<int, std::string>> runs;
  for (int column = 1; column <= static_cast<int>(length); ++column) {
    const int attribute = AttributeAt(column, row);
    if (runs.empty() || runs.back().first != attribute) runs.emplace_back(attribute, "");
    runs.back().second += CharacterAt(column, row);
  }
  return runs;
}

std::string CaseResult::Text() const {
  int last = 0;
  for (int row = 1; row <= rows; ++row) {
    if (!Row(row).empty()) last = row;
  }
  std::string text;
  for (int row = 1; row <= last; ++row) text += Row(row) + "\n";
  return text;
}

std::map<std::string, Bytes> FolderFiles(const std::string& folder, const std::string& left_out) {
  std::map<std::string, Bytes> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name == left_out) continue;
    const std::string bytes = ReadWhole(entry.path().string());
    files[name] = Bytes(bytes.begin(), bytes.end());
  }
  return files;
}

std::string Describe(const std::map<std::string, Bytes>& files) {
  std::string text;
  for (const auto& [name, bytes] : files) text += name + " (" + std::to_string(bytes.size()) + ") ";
  return text.empty() ? "nothing" : text;
}

void WriteDated(const std::string& path, const Bytes& bytes, int seconds) {
  WriteWhole(path, std::string(bytes.begin(), bytes.end()));
  if (seconds != 0)
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

DosSession::DosSession(const std::string& build_folder, std::vector<DosCase> cases,
                       SessionOptions options)
    : build_folder_(build_folder), cases_(std::move(cases)), options_(std::move(options)) {}

bool DosSession::Run(std::string* error) { return Start(error) && Finish(error); }

bool DosSession::Start(std::string* error) {
  namespace fs = std::filesystem;
  for (const char* program :
       {"DROPSWAP.COM", "RUNCASE.COM", "PROBE.COM", "TESTDOOR.COM", "DSFAULT.COM"}) {
    std::error_code copy_error;
    fs::copy_file(build_folder_ + "/" + program, root_ / program,
                  fs::copy_options::overwrite_existing, copy_error);
    if (copy_error) {
      *error = std::string("cannot copy ") + program + " from " + build_folder_;
      return false;
    }
  }
  fs::create_directory(root_ / "CASES");
  fs::create_directory(root_ / "RESULTS");
  // COMMAND.COM's dialect: CR LF, backslashes, 8.3 names.
  if (options_.prepare) options_.prepare(root_.path());
  // The shipped DOOR.BAT finds DROPSWAP on the PATH, as a sysop installs it.
  std::string batch = "SET PATH=C:\\;Z:\\\r\n";
  for (const DosCase& c : cases_) {
    WriteWhole(root_ / ("CASES/" + c.name + ".IN"),
               c.program + "\n" + c.tail + "\nC:\\RESULTS\\" + c.name + ".BIN\n" + c.video_mode +
                   "\n" + c.fill_attribute + "\n" + c.free_memory + "\n" + c.tail_length + "\n" +
                   c.closed_handles + "\n" + c.mark + "\n" + c.wait_for + "\n");
    const std::string run = c.before + "C:\\RUNCASE.COM C:\\CASES\\" + c.name +
                            ".IN > C:\\RESULTS\\" + c.name + ".OUT\r\n" + c.after;
    if (!c.drive.empty()) {
      const std::string folder_there = c.folder.empty() ? "" : "CD \\" + c.folder + "\r\n";
      batch += c.drive + ":\r\n" + folder_there + run + "CD \\\r\nC:\r\n";
      continue;
    }
    const std::string folder = c.folder.empty() ? c.name : c.folder;
    if (!fs::exists(root_ / folder)) fs::create_directory(root_ / folder);
    if (c.prepare) c.prepare(root_ / folder);
    batch += "CD \\" + folder + "\r\n" + run + "CD \\\r\n";
  }
  WriteWhole(root_ / "CASES.BAT", batch);
  WriteWhole(root_ / "DOSBOX.CNF",
             "[sdl]\noutput=surface\n"
             "[dosbox]\nmachine=" +
                 options_.machine +
                 "\n"
                 "[cpu]\ncycles=max\n"
                 "[mixer]\nnosound=true\n"
                 "[speaker]\npcspeaker=false\n"
                 "[autoexec]\n");
  // No display and no sound card: DOSBox runs headless. "call" makes the batch file return,
  // or the commands after it never run.
  std::string mounts = " -c " + Quoted("mount c " + root_.path());
  for (const auto& [drive, image] : options_.images)
    mounts += " -c " + Quoted("imgmount " + drive + " " + (root_ / image) + " -t floppy");
  for (const auto& [drive, folder] : options_.folders)
    mounts += " -c " + Quoted("mount " + drive + " " + folder);
  const std::string command =
      "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox "
      "-noconsole -conf " +
      Quoted(root_ / "DOSBOX.CNF") + mounts + " -c c: -c 'call CASES.BAT' -c exit > " +
      Quoted(root_ / "dosbox.log") + " 2>&1";
  process_ = fork();
  if (process_ == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (process_ < 0) {
    *error = "cannot start dosbox";
    return false;
  }
  return true;
}

bool DosSession::Finish(std::string* error) {
  if (process_ < 0) {
    *error = "dosbox was not started";
    return false;
  }
  int status = 0;
  const pid_t waited = waitpid(process_, &status, 0);
  process_ = -1;
  if (waited < 0 || status != 0) {
    *error = "dosbox ended with " + std::to_string(status) + ": " + ReadWhole(root_ / "dosbox.log");
    return false;
  }
  for (const DosCase& c : cases_) {
    CaseResult result = ParseResult(ReadWhole(root_ / ("RESULTS/" + c.name + ".BIN")));
    result.standard_output = ReadWhole(root_ / ("RESULTS/" + c.name + ".OUT"));
    results_.emplace_back(c.name, std::move(result));
  }
  return true;
}

const CaseResult& DosSession::Result(const std::string& name) const {
  for (const auto& [case_name, result] : results_) {
    if (case_name == name) return result;
  }
  static const CaseResult missing;
  ADD_FAILURE() << "no case " << name;
  return missing;
}

std::string DosSession::Folder(const std::string& name) const {
  for (const DosCase& c : cases_) {
    if (c.name == name) return root_ / (c.folder.empty() ? c.name : c.folder);
  }
  ADD_FAILURE() << "no case " << name;
  return {};
}

}  // namespace dropswap::testing::dos
