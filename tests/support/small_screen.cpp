// SPDX-License-Identifier: MIT
#include "support/small_screen.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace dropswap::testing {

void PaintSmallScreen() {
  OpenConsole();
  ClearScreen();
  SetForegroundColour(Colour::kYellow);
  WriteText("DROPSWAP v0.50");
  SetForegroundColour(Colour::kCyan);
  WriteCharacter(' ');
  WriteText("Drop Swap");
  EndLine();
  SetForegroundColour(Colour::kCyan);
  WriteText("By Nobody");
  EndLine();
  MoveCursor(1, 4);
  Yellow("\xFE ");
  WriteFragment(Colour::kLightRed, "ERROR");
  Cyan(": none.");
  EndLine();
  CloseConsole();
}

void WriteOnTheBackend(std::string_view text) {
  platform::console::Write(text.data(), static_cast<std::uint32_t>(text.size()));
}

void WriteWrappedOnTheBackend(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); at += 80) {
    const std::string_view row = text.substr(at, 80);
    WriteOnTheBackend(row);
    if (row.size() == 80) platform::console::EndLine();
  }
}

platform::console::Display PaintSmallScreenOnTheBackend(const platform::Deadline& deadline) {
  namespace backend = platform::console;
  const auto write = WriteOnTheBackend;
  const backend::Display display = backend::Open(deadline);
  backend::Clear();
  backend::SetColour(14);
  write("DROPSWAP v0.50");
  backend::SetColour(3);
  write(" ");
  write("Drop Swap");
  backend::EndLine();
  write("By Nobody");
  backend::EndLine();
  backend::MoveCursor(1, 4);
  backend::SetColour(14);
  write("\xFE ");
  backend::SetColour(12);
  write("ERROR");
  backend::SetColour(3);
  write(": none.");
  backend::EndLine();
  backend::Restore();
  return display;
}

}  // namespace dropswap::testing
