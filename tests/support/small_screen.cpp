// SPDX-License-Identifier: MIT
#include "support/small_screen.h"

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

}  // namespace dropswap::testing
