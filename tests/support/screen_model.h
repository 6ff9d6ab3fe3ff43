// SPDX-License-Identifier: MIT
// The PC text screen as the console's ANSI output paints it: 80 by 25 cells of a code page
// 437 character and a foreground colour, with the cursor. Anything the console never writes
// fails the running test.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dropswap::testing {

class ScreenModel {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  /// The colour of a screen that no sequence has coloured, and of "\x1b[0m".
  static constexpr int kDefaultColour = 7;

  ScreenModel();

  /// Interprets console output: UTF-8 text, CR, LF, "\x1b[2J", "\x1b[H", "\x1b[<row>;<col>H"
  /// and "\x1b[<n>m". A sequence cut at the end waits for the next call.
  void Feed(std::string_view bytes);

  /// The row's code page 437 characters, trailing blanks removed. Rows are 1-based.
  std::string Row(int row) const;
  /// The row as runs of (colour, text), trailing blanks removed; blanks keep the colour they
  /// were written in.
  std::vector<std::pair<int, std::string>> Runs(int row) const;
  /// Every row up to the last one that is not empty, each ended with '\n': for messages.
  std::string Text() const;

  char CharacterAt(int column, int row) const;
  int ColourAt(int column, int row) const;
  int cursor_column() const { return column_; }
  int cursor_row() const { return row_; }
  int current_colour() const { return colour_; }

 private:
  struct Cell {
    char character = ' ';
    int colour = kDefaultColour;
  };
  using Line = std::array<Cell, kColumns>;

  const Line& LineAt(int row) const;
  void Put(char character);
  void LineFeed();
  void Clear();
  void Sequence(std::string_view parameters, char final_byte);

  std::array<Line, kRows> lines_;
  int column_ = 1;
  int row_ = 1;
  int colour_ = kDefaultColour;
  bool wrap_pending_ = false;  // a character stands in column 80: the next one wraps first
  std::string carried_;        // an incomplete sequence from the end of the last Feed
};

}  // namespace dropswap::testing
