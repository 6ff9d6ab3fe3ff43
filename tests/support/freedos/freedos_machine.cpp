// SPDX-License-Identifier: MIT
#include "support/freedos/freedos_machine.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace dropswap::testing::freedos {

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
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

// The lines of a batch file or CONFIG.SYS, as DOS reads them: CR LF.
std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

void WriteFile(const fs::path& path, const DiskFile& file) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.bytes.data()),
            static_cast<std::streamsize>(file.bytes.size()));
  out.close();
  if (file.age_seconds != 0)
    fs::last_write_time(path,
                        fs::file_time_type::clock::now() - std::chrono::seconds(file.age_seconds));
}

// mattrib's flags for the letters of DiskFile::attributes.
std::string AttributeFlags(const std::string& letters) {
  std::string flags;
  for (const char letter : letters)
    flags += std::string(" +") + static_cast<char>(letter - 'A' + 'a');
  return flags;
}

// HOLDRUN.COM's line after the case's mark: "@NAME STATUS HOW-ENDED EXEC-ERROR HOLD-ERROR".
CaseResult ParseResult(const std::string& serial, const std::string& name) {
  CaseResult result;
  const std::string mark = "#" + name + "\r\n";
  const std::size_t start = serial.find(mark);
  if (start == std::string::npos) return result;
  const std::size_t from = start + mark.size();
  const std::size_t line = serial.find("@" + name, from);
  if (line == std::string::npos) {
    result.serial = serial.substr(from);
    return result;
  }
  result.serial = serial.substr(from, line - from);
  const std::size_t end = serial.find("\r\n", line);
  std::istringstream fields(serial.substr(line + 1 + name.size(), end - line - 1 - name.size()));
  if (fields >> result.status >> result.how_ended >> result.exec_error >> result.hold_error) {
    result.ran = true;
  } else {
    result = CaseResult{false, -1, -1, -1, -1, "", result.serial};
  }
  return result;
}

}  // namespace

std::string Mtools(const std::string& folder, const std::string& command, bool* ok) {
  const std::string output = folder + "/mtools.out";
  const std::string line = "cd " + Quoted(folder) + " && TZ=UTC MTOOLS_NO_VFAT=1 " + command +
                           " > " + Quoted(output) + " 2>&1";
  const int status = std::system(line.c_str());
  std::string text = ReadWhole(output);
  if (status != 0) {
    ADD_FAILURE() << line << "\n" << text;
    if (ok != nullptr) *ok = false;
  }
  return text;
}

std::map<std::string, Bytes> ImageFiles(const std::string& folder, const std::string& image) {
  const fs::path copy = fs::path(folder) / "image-files";
  fs::remove_all(copy);
  fs::create_directory(copy);
  Mtools(folder, "mcopy -s -m -n -i " + Quoted(image) + " '::/*' " + Quoted(copy.string()));
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(copy)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = ReadWhole(entry.path().string());
    files[fs::relative(entry.path(), copy).string()] = Bytes(bytes.begin(), bytes.end());
  }
  return files;
}

FreeDosMachine::FreeDosMachine(std::string kit, std::string dos_build, std::string holdrun,
                               std::vector<FreeDosCase> cases, BootOptions options)
    : kit_(std::move(kit)),
      dos_build_(std::move(dos_build)),
      holdrun_(std::move(holdrun)),
      cases_(std::move(cases)),
      options_(std::move(options)) {}

bool FreeDosMachine::Boot(std::string* error) {
  const std::string root = root_.path();
  for (const std::string& file :
       {kit_ + "/FREEDOS.IMG", kit_ + "/boot.sh", kit_ + "/mkdisk.sh", kit_ + "/SHARE.COM",
        kit_ + "/ATTRIB.COM", kit_ + "/QEMUEXIT.COM", dos_build_ + "/DROPSWAP.COM",
        dos_build_ + "/DSFAULT.COM", dos_build_ + "/TESTDOOR.COM", holdrun_}) {
    if (!fs::is_regular_file(file)) {
      *error = "no " + file;
      return false;
    }
  }
  bool ok = true;
  // A: the kit's boot diskette with this boot's CONFIG.SYS, AUTOEXEC.BAT and programs.
  fs::copy_file(kit_ + "/FREEDOS.IMG", root_ / "A.IMG");
  fs::permissions(root_ / "A.IMG", fs::perms::owner_read | fs::perms::owner_write);
  Mtools(root, "mdel -i A.IMG ::AUTOEXEC.BAT ::README.TXT", &ok);
  // No boot prompts, enough handles for the holders and the program, FreeCOM as the shell.
  WriteWhole(root_ / "CONFIG.SYS",
             DosLines({"SWITCHES=/N /F", "FILES=40", "SHELL=A:\\COMMAND.COM A:\\ /E:1024 /P"}));
  std::vector<std::string> batch = {"@ECHO OFF", "SET PATH=A:\\"};
  if (options_.share) batch.push_back("A:\\SHARE.COM > AUX");
  for (const FreeDosCase& c : cases_) {
    batch.push_back("ECHO #" + c.name + "> AUX");
    const std::string folder = c.folder.empty() ? "C:\\" + c.name : c.folder;
    batch.push_back(folder.substr(0, 2));
    batch.push_back("CD " + (folder.size() > 2 ? folder.substr(2) : std::string("\\")));
    for (const std::string& line : c.before) batch.push_back(line);
    if (c.command.empty()) {
      batch.push_back("A:\\HOLDRUN.COM " + c.name + " " + c.hold + " " + c.program + " " + c.tail +
                      " > C:\\OUT\\" + c.name + ".TXT");
    } else {
      batch.push_back("CTTY AUX");
      batch.push_back(c.command);
      batch.push_back("CTTY CON");
      batch.push_back("ECHO @" + c.name + "> AUX");
    }
    batch.push_back("C:");
    batch.push_back("CD \\");
  }
  batch.push_back("A:\\QEMUEXIT.COM");
  WriteWhole(root_ / "AUTOEXEC.BAT", DosLines(batch));
  std::string programs;
  for (const std::string& file :
       {root_ / "CONFIG.SYS", root_ / "AUTOEXEC.BAT", kit_ + "/QEMUEXIT.COM", kit_ + "/SHARE.COM",
        kit_ + "/ATTRIB.COM", dos_build_ + "/DROPSWAP.COM", dos_build_ + "/DSFAULT.COM",
        dos_build_ + "/TESTDOOR.COM", holdrun_})
    programs += " " + Quoted(file);
  Mtools(root, "mcopy -o -i A.IMG" + programs + " ::/", &ok);

  // C: a folder a case, and OUT for what the programs write to standard output.
  c_spec_ = Mtools(root, Quoted(kit_ + "/mkdisk.sh") + " C.IMG 16", &ok);
  while (!c_spec_.empty() && (c_spec_.back() == '\n' || c_spec_.back() == '\r')) c_spec_.pop_back();
  const fs::path stage = root_ / "stage";
  fs::create_directories(stage / "OUT");
  for (const DiskFile& file : options_.c_root_files) WriteFile(stage / file.name, file);
  for (const FreeDosCase& c : cases_) {
    fs::create_directory(stage / c.name);
    for (const DiskFile& file : c.files) WriteFile(stage / c.name / file.name, file);
  }
  Mtools(root, "mcopy -s -m -i " + Quoted(c_spec_) + " stage/* ::/", &ok);
  for (const FreeDosCase& c : cases_) {
    for (const DiskFile& file : c.files) {
      if (file.attributes.empty()) continue;
      Mtools(root,
             "mattrib -i " + Quoted(c_spec_) + AttributeFlags(file.attributes) + " " +
                 Quoted("::/" + c.name + "/" + file.name),
             &ok);
    }
  }
  if (options_.prepare) options_.prepare(root);
  if (!ok) {
    *error = "the disks could not be made";
    return false;
  }

  std::string drive_b;
  if (options_.b_drive == "empty") {
    drive_b = " -b empty";
  } else if (options_.b_drive.rfind("ro:", 0) == 0) {
    drive_b = " -b " + Quoted("ro:" + (root_ / options_.b_drive.substr(3)));
  } else if (!options_.b_drive.empty()) {
    drive_b = " -b " + Quoted(root_ / options_.b_drive);
  }
  const std::string command =
      Quoted(kit_ + "/boot.sh") + " -t " + std::to_string(options_.limit_seconds) + " -s " +
      Quoted(root_ / "SERIAL.TXT") + drive_b + " " + Quoted(root_ / "A.IMG") + " " +
      Quoted(root_ / "C.IMG") + " > " + Quoted(root_ / "boot.log") + " 2>&1";
  booted_ = fs::file_time_type::clock::now();
  const int status = std::system(command.c_str());
  stopped_ = fs::file_time_type::clock::now();
  serial_ = ReadWhole(root_ / "SERIAL.TXT");
  if (status != 0) {
    *error = "boot.sh ended with " + std::to_string(status) + " (" +
             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
             "; 124: the time limit)\n" + ReadWhole(root_ / "boot.log") + "COM1:\n" + serial_;
    return false;
  }

  for (const FreeDosCase& c : cases_) results_[c.name] = ParseResult(serial_, c.name);
  const fs::path back = root_ / "back";
  fs::create_directory(back);
  Mtools(root, "mcopy -s -m -n -i " + Quoted(c_spec_) + " '::/*' back/", &ok);
  for (auto& [name, result] : results_)
    result.standard_output = ReadWhole(back / "OUT" / (name + ".TXT"));
  // mattrib -/ lists every file: its attribute letters, then its path.
  std::istringstream listing(Mtools(root, "mattrib -/ -i " + Quoted(c_spec_) + " ::/", &ok));
  for (std::string line; std::getline(listing, line);) {
    const std::size_t path = line.find("::/");
    if (path == std::string::npos) continue;
    std::string letters;
    for (const char c : line.substr(0, path)) {
      if (c != ' ') letters += c;
    }
    attributes_[line.substr(path + 3)] = letters;
  }
  if (!ok) {
    *error = "the disks could not be read back";
    return false;
  }
  return true;
}

const CaseResult& FreeDosMachine::Result(const std::string& name) const {
  const auto found = results_.find(name);
  if (found != results_.end()) return found->second;
  static const CaseResult missing;
  ADD_FAILURE() << "no case " << name;
  return missing;
}

std::map<std::string, Bytes> FreeDosMachine::Files(const std::string& name) const {
  std::map<std::string, Bytes> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root_ / ("back/" + name), error)) {
    const std::string bytes = ReadWhole(entry.path().string());
    files[entry.path().filename().string()] = Bytes(bytes.begin(), bytes.end());
  }
  return files;
}

std::string FreeDosMachine::Attributes(const std::string& name, const std::string& file) const {
  const auto found = attributes_.find(name + "/" + file);
  return found == attributes_.end() ? "missing" : found->second;
}

fs::file_time_type FreeDosMachine::Time(const std::string& name, const std::string& file) const {
  std::error_code error;
  return fs::last_write_time(root_ / ("back/" + name + "/" + file), error);
}

}  // namespace dropswap::testing::freedos
