// SPDX-License-Identifier: MIT
// Standard streams that do not cooperate on Windows: a screen on a pipe nobody reads blocks
// WriteFile, so the run must give up on it at its deadline and end as it would have.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace dropswap::testing {
namespace {

// Generous: a bounded screen gives up after its 10 s; only a run that waits for ever gets here.
constexpr DWORD kRunTimeoutMilliseconds = 60000;

std::wstring WindowsPath(const std::string& path) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  if (!wide.empty() && wide[0] == L'/') wide = L"Z:" + wide;
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

struct BlockedStream {
  const char* name;
  bool on_standard_output;  // else standard error, the screen
  std::vector<std::string> arguments;
  const char* drop_file;  // what the folder starts with
  DWORD expected_status;
  bool real_bound;  // else the fault runner with its waits shortened
};

// Unread, the screen blocked the run for ever after the conversion, and the "Runtime error"
// line did so before the run could end with its status. Both share one bound: the screen's
// case waits it out for real, the one run of the Windows tests that does.
TEST(WindowsStreamsTest, AStreamNobodyReadsDoesNotBlockTheRun) {
  const BlockedStream cases[] = {
      {"the screen", false, {"O"}, "new", 0, true},
      {"the Runtime error line", true, {"N", "missing folder\\ra.log"}, "old", 3, false},
  };
  for (const BlockedStream& c : cases) {
    SCOPED_TRACE(c.name);
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end, write_end;
    ASSERT_NE(::CreatePipe(&read_end, &write_end, &inherited, 4096), 0);
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    // Filled by a writer that then stays blocked, so that every later write waits behind it.
    std::thread filler([write_end] {
      const std::vector<char> block(std::size_t{1} << 20, 'x');
      DWORD written = 0;
      ::WriteFile(write_end, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
    });
    filler.detach();
    ::Sleep(300);
    ScratchDir dir;
    if (std::string(c.drop_file) == "new") {
      dir.Write("EXITINFO.BBS", SampleNewRecord());
    } else {
      dir.Write("EXITINFO.BBS", ExpectedOldRecord(SampleNewRecord()));
      dir.Write("EXITINFO.N$$", SampleNewRecord());
    }
    std::wstring line =
        L"\"" + WindowsPath(c.real_bound ? DROPSWAP_BINARY : DROPSWAP_FAULT_RUNNER) + L"\"";
    if (!c.real_bound) line += L" --wait-limit " + std::to_wstring(kShortWaitMilliseconds) + L" --";
    for (const std::string& argument : c.arguments) line += L" \"" + WindowsPath(argument) + L"\"";
    const HANDLE null_device =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_device;
    startup.hStdOutput = c.on_standard_output ? write_end : null_device;
    startup.hStdError = c.on_standard_output ? null_device : write_end;
    PROCESS_INFORMATION process{};
    const std::wstring directory = WindowsPath(dir.path());
    ASSERT_NE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, directory.c_str(), &startup, &process),
              0);
    ::CloseHandle(process.hThread);
    const DWORD waited = ::WaitForSingleObject(process.hProcess, kRunTimeoutMilliseconds);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the run waited for its stream without a bound";
    if (waited != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 9);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(null_device);
    // Stream failures never change the outcome.
    EXPECT_EQ(status, c.expected_status);
    EXPECT_EQ(dir.Read("EXITINFO.BBS").size(), c.on_standard_output ? 2363u : 1493u) << "converted";
    // The filler stays blocked until the read end goes; the write end is left to the process.
    ::CloseHandle(read_end);
  }
}

}  // namespace
}  // namespace dropswap::testing
