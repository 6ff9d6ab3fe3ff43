// SPDX-License-Identifier: MIT
// The console's output as requests to the Windows Console API: the console writes ANSI
// sequences and UTF-8 on every platform, and the Windows layer turns them into calls that every
// Windows console understands, old or new.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dropswap::platform {

struct ConsoleRequest {
  enum class Kind : std::uint8_t {
    kText,        // WriteConsoleW of `text`
    kForeground,  // SetConsoleTextAttribute: the PC colour `colour` on the console's background
    kRestore,     // SetConsoleTextAttribute: the attributes the console had at start
    kClear,       // FillConsoleOutputCharacterW over the window, cursor to its top left
    kMoveCursor,  // SetConsoleCursorPosition to `column`, `row` (1-based, in the window)
  };
  Kind kind = Kind::kText;
  std::uint8_t colour = 0;
  int column = 1;
  int row = 1;
  std::u16string text;
  friend bool operator==(const ConsoleRequest&, const ConsoleRequest&) = default;
};

/// Appends the requests that `bytes` make to `requests`. A sequence or character cut at the end
/// of `bytes` waits in `carry` for the next call; sequences the console never writes are
/// dropped.
void TranslateConsoleOutput(std::string_view bytes, std::string* carry,
                            std::vector<ConsoleRequest>* requests);

/// Standard error redirected on Windows: each lone LF becomes CR LF.
std::string WithCarriageReturns(std::string_view bytes);

}  // namespace dropswap::platform
