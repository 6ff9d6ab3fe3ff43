// SPDX-License-Identifier: MIT
// The Windows runner: CreateProcessW with pipes for standard output and error.
#include "support/run_program.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/fault_seam.h"

namespace dropswap::testing {

namespace {

std::wstring Wide(const std::string& utf8) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

// The build names its programs with Unix paths; Wine shows the Unix root as drive Z:.
std::wstring WindowsPath(const std::string& path) {
  std::wstring wide = Wide(path);
  if (!wide.empty() && wide[0] == L'/') wide = L"Z:" + wide;
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

// Quoted so that CommandLineToArgvW gives the argument back as it was.
void AppendQuoted(const std::wstring& argument, std::wstring* line) {
  if (!line->empty()) line->push_back(L' ');
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line->append(argument);
    return;
  }
  line->push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line->append(backslashes * 2 + 1, L'\\');
    else
      line->append(backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

// Takes what the pipe holds now, without waiting for more; false once its writers are gone.
bool ReadWhatIsThere(HANDLE pipe, std::string* into) {
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == 0) return false;
    if (available == 0) return true;
    DWORD got = 0;
    const DWORD wanted = available < sizeof buffer ? available : sizeof buffer;
    if (::ReadFile(pipe, buffer, wanted, &got, nullptr) == 0) return false;
    into->append(buffer, got);
  }
}

std::string Rows(const std::string& text) {
  std::string rows;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) rows.push_back(text[i]);
  return rows;
}

RunResult NotStarted(const char* call, RunResult result) {
  result.start_failure =
      std::string(call) + " failed with Windows error " + std::to_string(::GetLastError());
  std::fprintf(stderr, "the program was not started: %s\n", result.start_failure.c_str());
  return result;
}

}  // namespace

RunResult RunProgram(const RunOptions& options) {
  RunResult result;
  std::wstring line;
  AppendQuoted(WindowsPath(options.program.empty() ? DROPSWAP_BINARY : options.program), &line);
  for (const std::string& argument : options.arguments) AppendQuoted(Wide(argument), &line);

  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (::CreatePipe(&out_read, &out_write, &inherited, 0) == 0)
    return NotStarted("CreatePipe", result);
  if (::CreatePipe(&err_read, &err_write, &inherited, 0) == 0)
    return NotStarted("CreatePipe", result);
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  const HANDLE null_input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inherited, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  // A closed standard handle is a null one in the child.
  startup.hStdOutput = options.close_standard_output ? nullptr : out_write;
  startup.hStdError = options.close_standard_error ? nullptr : err_write;
  PROCESS_INFORMATION process{};
  const std::wstring directory = WindowsPath(options.directory);
  // Wine under load now and then fails to start a process that starts the next moment: a few
  // tries, a tenth of a second apart.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 5 && started == 0; ++attempt) {
    if (attempt > 0) ::Sleep(100);
    started =
        ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                         directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  }
  const DWORD start_error = ::GetLastError();
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  if (null_input != INVALID_HANDLE_VALUE) ::CloseHandle(null_input);
  if (started == 0) {
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    ::SetLastError(start_error);
    return NotStarted("CreateProcessW", result);
  }
  ::CloseHandle(process.hThread);
  // The pipes are drained while the child runs and once more after it ended, never read to
  // their end: a copy of a write end in another process (a sibling started at the same moment
  // by another thread, or a Wine service started meanwhile) would keep them open for ever.
  std::string raw_error;
  const ULONGLONG deadline =
      ::GetTickCount64() + static_cast<ULONGLONG>(options.timeout_seconds) * 1000;
  bool output_open = true, error_open = true;
  for (;;) {
    output_open = output_open && ReadWhatIsThere(out_read, &result.standard_output);
    error_open = error_open && ReadWhatIsThere(err_read, &raw_error);
    if (::WaitForSingleObject(process.hProcess, 2) == WAIT_OBJECT_0) break;
    if (::GetTickCount64() >= deadline) {
      result.timed_out = true;
      ::TerminateProcess(process.hProcess, platform::fault::kKilledStatus);
      ::WaitForSingleObject(process.hProcess, INFINITE);
      break;
    }
  }
  if (output_open) ReadWhatIsThere(out_read, &result.standard_output);
  if (error_open) ReadWhatIsThere(err_read, &raw_error);
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hProcess);
  if (status == static_cast<DWORD>(platform::fault::kKilledStatus)) {
    result.signal = kKillSignal;
  } else {
    result.exit_status = static_cast<int>(status);
  }
  result.standard_error_bytes = raw_error;
  result.standard_error = Rows(raw_error);
  return result;
}

}  // namespace dropswap::testing
