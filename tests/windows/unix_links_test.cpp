// SPDX-License-Identifier: MIT
// Under Wine a Unix symbolic link under one of the program's names looks like a plain file, and
// DeleteFileW on it removes its target. The links are made from the Linux side, with ln started
// as a Unix program; a Windows program cannot make one. Also the logs that name a drop file
// however Windows spells them: trailing dots and blanks, the \\?\ prefix, a stream.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace dropswap::testing {
namespace {

using Folder = std::map<std::string, Bytes>;

// Every file under the scratch folder, by its path there, with its bytes.
Folder Contents(const ScratchDir& dir) {
  Folder contents;
  const std::filesystem::path root = std::filesystem::u8path(dir.path());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    contents[entry.path().lexically_relative(root).string()] =
        Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return contents;
}

// The Unix name of a Windows path, as Wine maps it; empty outside Wine.
std::string UnixPath(const std::string& path) {
  using ToUnix = char*(__cdecl*)(const wchar_t*);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  const auto to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (to_unix == nullptr) return {};
  const std::wstring wide = std::filesystem::u8path(path).make_preferred().wstring();
  char* unix_path = to_unix(wide.c_str());
  if (unix_path == nullptr) return {};
  std::string result = unix_path;
  ::HeapFree(::GetProcessHeap(), 0, unix_path);
  return result;
}

// ln -s `target` `link`, run as the Unix program it is; `target` is taken as written.
bool MakeUnixLink(const std::string& target, const std::string& link) {
  const std::string unix_link = UnixPath(link);
  if (unix_link.empty()) return false;
  std::wstring command = L"Z:\\bin\\ln -s \"" + std::filesystem::u8path(target).wstring() +
                         L"\" \"" + std::filesystem::u8path(unix_link).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process) == 0)
    return false;
  ::WaitForSingleObject(process.hProcess, 30000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Wine neither waits for a Unix program nor passes its status on: the entry tells it ran.
  const std::wstring wide = std::filesystem::u8path(link).make_preferred().wstring();
  for (int wait = 0; wait < 100; ++wait) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(wide.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      ::FindClose(search);
      return true;
    }
    ::Sleep(50);
  }
  return false;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

//
// Unix links under the program's names.
//

struct LinkCase {
  const char* name;
  char mode;
  const char* link;    // the name in the node folder that is a Unix link
  const char* target;  // relative to the node folder; "outside" is a file beside it
  int exit_status;
  const char* screen_text;  // what the kind's screen says; null for a "Runtime error 005" line
  const char* cause;        // the last line, which names the cause
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class UnixLinkUnderAProgramNameTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(UnixLinkUnderAProgramNameTest, StopsTheRunBeforeAnythingChanges) {
  const LinkCase& c = GetParam();
  ScratchDir nodes;
  const std::string node = nodes / "node1";
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(node)));
  const Bytes sample = SampleNewRecord();
  const Bytes door = ExpectedOldRecord(SampleNewRecord(2));
  // The mode's input; the outside file holds a whole record of the kind the name stands for.
  const auto write = [](const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
  };
  const bool link_is_drop_file = std::string(c.link) == "EXITINFO.BBS";
  if (!link_is_drop_file) write(node + "/EXITINFO.BBS", c.mode == 'O' ? sample : door);
  if (c.mode == 'N' && std::string(c.link) != "EXITINFO.N$$") write(node + "/EXITINFO.N$$", sample);
  write(nodes / "outside", link_is_drop_file ? (c.mode == 'O' ? sample : door) : sample);
  // Absolute, as Wine maps the folder: a link in the folder that names a neighbour by its
  // relative name hung the test's ln under Wine.
  const std::string target = c.target[0] == '.' ? c.target : UnixPath(node + "/" + c.target);
  if (!MakeUnixLink(target, node + "/" + c.link))
    GTEST_SKIP() << "no Unix links here: not under Wine";
  const Folder before = Contents(nodes);
  const RunResult result = RunDropswap(node, {std::string(1, c.mode)});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, c.exit_status);
  if (c.screen_text == nullptr) {
    EXPECT_TRUE(StartsWith(result.standard_output, "Runtime error 005 at "))
        << result.standard_output;
  } else {
    EXPECT_EQ(result.standard_output, "");
    EXPECT_NE(result.standard_error.find(c.screen_text), std::string::npos)
        << result.standard_error;
  }
  EXPECT_TRUE(result.standard_error.ends_with("\n" + std::string(c.cause) + "\n"))
      << result.standard_error;
  EXPECT_EQ(Contents(nodes), before);
}

INSTANTIATE_TEST_SUITE_P(
    EachName, UnixLinkUnderAProgramNameTest,
    ::testing::Values(
        // Mode N's erase of the saved copy removed a file outside the folder.
        LinkCase{"ModeNSavedCopyOutside", 'N', "EXITINFO.N$$", "../outside", 6,
                 "EXITINFO.N$$ missing", "EXITINFO.N$$: a symbolic link, which is never followed"},
        LinkCase{"ModeOStaleSavedCopyOutside", 'O', "EXITINFO.N$$", "../outside", 5, nullptr,
                 "EXITINFO.N$$: in the way (a symbolic link)"},
        LinkCase{"ModeODropFileOutside", 'O', "EXITINFO.BBS", "../outside", 5,
                 "EXITINFO.BBS not found",
                 "EXITINFO.BBS: a symbolic link, which is never followed"},
        LinkCase{"ModeNDropFileOutside", 'N', "EXITINFO.BBS", "../outside", 5,
                 "EXITINFO.BBS not found",
                 "EXITINFO.BBS: a symbolic link, which is never followed"},
        // The lock would have been written into the file outside.
        LinkCase{"ModeOLockOutside", 'O', "EXITINFO.LCK", "../outside", 5, nullptr,
                 "EXITINFO.LCK: a symbolic link, which is never followed"}),
    [](const auto& test) { return std::string(test.param.name); });

// What a killed mode O leaves: RA's file under both names, which the next run goes through.
TEST(UnixLinkUnderAProgramNameTest, ASecondHardLinkIsNoObstacle) {
  ScratchDir dir;
  const Bytes sample = SampleNewRecord();
  dir.Write("EXITINFO.BBS", sample);
  ASSERT_NE(
      ::CreateHardLinkW(std::filesystem::u8path(dir / "EXITINFO.N$$").wstring().c_str(),
                        std::filesystem::u8path(dir / "EXITINFO.BBS").wstring().c_str(), nullptr),
      0);
  const RunResult result = RunDropswap(dir.path(), {"O"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_EQ(dir.Read("EXITINFO.BBS"), ExpectedOldRecord(sample));
  EXPECT_EQ(dir.Read("EXITINFO.N$$"), sample);
}

//
// A log that names a drop file however Windows spells it.
//

struct LogCase {
  const char* name;
  const char* log;  // "@" stands for the node folder's full path, "%" for the other node's
};

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

class LogSpelledAsADropFileTest : public ::testing::TestWithParam<LogCase> {};

std::string WindowsPath(const std::string& path) {
  std::string windows = path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

TEST_P(LogSpelledAsADropFileTest, IsRefusedWith5BeforeAnythingChanges) {
  const LogCase& c = GetParam();
  ScratchDir nodes;
  const std::string node1 = nodes / "node1", node2 = nodes / "node2";
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(node1)));
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(node2)));
  for (const std::string& node : {node1, node2}) {
    std::FILE* file = std::fopen((node + "/EXITINFO.BBS").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const Bytes sample = SampleNewRecord();
    ASSERT_EQ(std::fwrite(sample.data(), 1, sample.size(), file), sample.size());
    ASSERT_EQ(std::fclose(file), 0);
  }
  std::string log = c.log;
  if (const std::size_t at = log.find('@'); at != std::string::npos)
    log.replace(at, 1, WindowsPath(node1));
  if (const std::size_t at = log.find('%'); at != std::string::npos)
    log.replace(at, 1, WindowsPath(node2));
  const Folder before = Contents(nodes);
  const RunResult result = RunDropswap(node1, {"O", log});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 5) << log;
  EXPECT_TRUE(StartsWith(result.standard_output, "Runtime error 005 at "))
      << result.standard_output;
  EXPECT_EQ(Contents(nodes), before);
}

INSTANTIATE_TEST_SUITE_P(
    EachSpelling, LogSpelledAsADropFileTest,
    ::testing::Values(LogCase{"AnotherNodesDropFile", "..\\node2\\EXITINFO.BBS"},
                      LogCase{"AnotherNodesDropFileInLowerCase", "../node2/exitinfo.bbs"},
                      LogCase{"TrailingDotsAndBlanks", "EXITINFO.N$$. . ."},
                      LogCase{"TrailingBlanksElsewhere", "%\\Exitinfo.$$$  "},
                      LogCase{"TheLongPathPrefix", "\\\\?\\@\\EXITINFO.N$$"},
                      LogCase{"TheLongPathPrefixElsewhere", "\\\\?\\%\\exitinfo.lck"},
                      LogCase{"AStreamOfTheDropFile", "EXITINFO.BBS:log"},
                      LogCase{"TheDropFilesDataStream", "@\\EXITINFO.BBS::$DATA"},
                      LogCase{"AStreamOfAnotherFile", "ra.log:EXITINFO.BBS"}),
    [](const auto& test) { return std::string(test.param.name); });

// A Unix link as the log, to this folder's drop file. (A dangling one is invisible from the
// Windows side: Wine neither lists nor finds it, and an open creates its target.)
TEST(LogSpelledAsADropFileTest, AUnixLinkToTheDropFileIsRefused) {
  ScratchDir node, logs;
  node.Write("EXITINFO.BBS", SampleNewRecord());
  if (!MakeUnixLink(UnixPath(node / "EXITINFO.BBS"), logs / "ra.log"))
    GTEST_SKIP() << "no Unix links here: not under Wine";
  const Folder before = Contents(node);
  const RunResult result = RunDropswap(node.path(), {"O", logs / "ra.log"});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(Contents(node), before);
}

struct LogRoadCase {
  const char* name;
  const char* target;  // in node2, which the Unix link named ra.log reaches
};

void PrintTo(const LogRoadCase& c, std::ostream* out) { *out << c.name; }

class LogReachingAnotherNodeTest : public ::testing::TestWithParam<LogRoadCase> {};

// A log that reaches another node's drop file through a Unix link would have that node's
// record cut at a 0x1A byte and given the event.
TEST_P(LogReachingAnotherNodeTest, IsRefusedWith5AndNeitherNodeChanges) {
  const LogRoadCase& c = GetParam();
  ScratchDir node1, node2, logs;
  node1.Write("EXITINFO.BBS", SampleNewRecord());
  node2.Write("EXITINFO.BBS", ExpectedOldRecord(SampleNewRecord()));
  node2.Write("EXITINFO.N$$", SampleNewRecord());
  const std::string log = logs / "ra.log";
  const bool made = MakeUnixLink(UnixPath(node2 / c.target), log);
  if (!made) GTEST_SKIP() << "no Unix links here: not under Wine";
  const Folder before1 = Contents(node1), before2 = Contents(node2);
  const RunResult result = RunDropswap(node1.path(), {"O", log});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 5) << result.standard_output;
  EXPECT_EQ(Contents(node1), before1);
  EXPECT_EQ(Contents(node2), before2);
}

INSTANTIATE_TEST_SUITE_P(EachRoad, LogReachingAnotherNodeTest,
                         ::testing::Values(LogRoadCase{"ToItsDropFile", "EXITINFO.BBS"},
                                           LogRoadCase{"ToItsSavedCopy", "EXITINFO.N$$"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace dropswap::testing
