// SPDX-License-Identifier: MIT
#include "platform/help.h"

#include <windows.h>

#include <string>

#include "platform/code_page_437.h"
#include "platform/windows/timed_writer.h"

namespace dropswap::platform {

HelpRequest ReadHelpRequest(std::string_view argument) {
  if (argument == "--help" || argument == "-h" || argument == "/?") return HelpRequest::kUsage;
  if (argument == "--version") return HelpRequest::kVersion;
  return HelpRequest::kNone;
}

std::string_view ExampleCommandLine() { return "dropswap.exe O C:\\RA\\RA.LOG"; }

// A console takes the characters themselves, whatever its code page; a file or a pipe gets
// UTF-8, as the screen does when it is redirected.
void WriteStandardOutputText(std::string_view text, const Deadline& deadline) {
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == INVALID_HANDLE_VALUE) output = nullptr;
  DWORD mode = 0;
  if (output != nullptr && ::GetConsoleMode(output, &mode) != 0) {
    std::wstring units;
    for (const char character : text) {
      if (character == '\n') {
        units += L"\r\n";
      } else {
        units += static_cast<wchar_t>(kCodePage437ToUnicode[static_cast<std::uint8_t>(character)]);
      }
    }
    windows::WriteConsoleBeforeDeadline(output, units.data(), units.size(), deadline);
    return;
  }
  std::string utf8;
  for (const char character : text) {
    if (character == '\n') {
      utf8 += "\r\n";
      continue;
    }
    char encoded[kMaxUtf8Length];
    utf8.append(encoded, EncodeCodePage437AsUtf8(character, encoded));
  }
  windows::WriteFileBeforeDeadline(output, utf8.data(), utf8.size(), deadline);
}

}  // namespace dropswap::platform
