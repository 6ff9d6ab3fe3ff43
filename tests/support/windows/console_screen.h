// SPDX-License-Identifier: MIT
// A console screen buffer of 80 by 25 put behind one standard handle for the length of a test,
// for the tests of the Windows console backend and of the terminal's set-up.
#pragma once

#include <windows.h>

#include <string>

namespace dropswap::testing {

class ConsoleScreen {
 public:
  /// `standard_handle`: STD_ERROR_HANDLE (the screen) or STD_OUTPUT_HANDLE.
  explicit ConsoleScreen(DWORD standard_handle);
  ~ConsoleScreen();
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;

  /// A blue background under light grey: the foreground changes, the background stays.
  static constexpr WORD kStartAttributes = 0x17;

  /// False where the process has no console (Wine without a display: a console allocated there
  /// takes seconds to come and has no screen buffer).
  bool usable() const { return usable_; }

  /// The row's characters (1-based), trailing blanks removed.
  std::wstring Row(int row) const;
  WORD AttributesAt(int column, int row) const;
  COORD Cursor() const;
  WORD CurrentAttributes() const;
  DWORD Mode() const;

 private:
  DWORD standard_handle_;
  HANDLE saved_ = nullptr;
  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  bool usable_ = false;
};

}  // namespace dropswap::testing
