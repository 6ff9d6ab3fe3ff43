// SPDX-License-Identifier: MIT
#include "support/screen_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/code_page_437.h"

namespace dropswap::testing {

namespace {

// NUL shares the blank's glyph; the blank is the one a decoded U+0020 stands for.
bool DecodeToCodePage437(char32_t code, char* character) {
  for (int byte = 1; byte < 256; ++byte) {
    // A code without an entry leaves *character untouched, which is how Feed keeps its '?'.
    if (kCodePage437ToUnicode[static_cast<std::size_t>(byte)] == code) {
      *character = static_cast<char>(byte);
      return true;
    }
  }
  return false;
}

// PC colour numbers of the ANSI foreground codes 30 to 37.
constexpr int kPcColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Takes the length from the lead byte's high bits; 0 means a continuation byte (0x80 to 0xBF) or
// 0xF8 and above, which cannot start a character.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

ScreenModel::ScreenModel() { Clear(); }

void ScreenModel::Feed(std::string_view bytes) {
  // Carried bytes go in front, so a sequence split between two calls is parsed whole. Byte
  // positions in the failure messages count from there.
  const std::string data = carried_ + std::string(bytes);
  carried_.clear();
  std::size_t i = 0;
  while (i < data.size()) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (byte == 0x1B) {
      if (i + 1 >= data.size()) {
        carried_ = data.substr(i);
        return;
      }
      if (data[i + 1] != '[') {
        ADD_FAILURE() << "escape without '[' at byte " << i;
        i += 2;
        continue;
      }
      // The first byte that is neither a digit nor ';' is the final byte: "\x1b[4;1H" passes "4;1"
      // and 'H' to Sequence.
      std::size_t end = i + 2;
      while (end < data.size() &&
             (std::isdigit(static_cast<unsigned char>(data[end])) || data[end] == ';')) {
        ++end;
      }
      if (end >= data.size()) {
        carried_ = data.substr(i);
        return;
      }
      Sequence(std::string_view(data).substr(i + 2, end - i - 2), data[end]);
      i = end + 1;
    } else if (byte == '\r') {
      column_ = 1;
      // Dropping the pending wrap makes a full row followed by CR LF move down one row, not two.
      wrap_pending_ = false;
      ++i;
    } else if (byte == '\n') {
      // The column stays: only CR returns to column 1.
      LineFeed();
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      ADD_FAILURE() << "raw control code " << static_cast<int>(byte) << " at byte " << i;
      ++i;
    } else if (byte < 0x80) {
      Put(static_cast<char>(byte));
      ++i;
    } else {
      const std::size_t length = Utf8Length(byte);
      if (length < 2) {
        ADD_FAILURE() << "bad UTF-8 lead byte " << static_cast<int>(byte) << " at byte " << i;
        Put('?');
        ++i;
        continue;
      }
      if (i + length > data.size()) {
        carried_ = data.substr(i);
        return;
      }
      // The mask strips the length bits, then each further byte adds six bits. For E2 96 A0 the
      // lead gives 2, then 0x96, then 0x25A0.
      char32_t code = byte & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) {
        code = (code << 6) | (static_cast<unsigned char>(data[i + k]) & 0x3F);
      }
      char character = '?';
      if (!DecodeToCodePage437(code, &character)) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(code)
                      << " is no code page 437 character";
      }
      Put(character);
      i += length;
    }
  }
}

void ScreenModel::Sequence(std::string_view parameters, char final_byte) {
  std::vector<int> numbers;
  std::size_t start = 0;
  // With <= an empty parameter string still yields one 0, so "\x1b[m" resets the colour as
  // "\x1b[0m" does.
  while (start <= parameters.size()) {
    const std::size_t stop = std::min(parameters.find(';', start), parameters.size());
    int value = 0;
    for (std::size_t k = start; k < stop; ++k) value = value * 10 + (parameters[k] - '0');
    numbers.push_back(value);
    start = stop + 1;
  }
  switch (final_byte) {
    case 'J':
      if (parameters == "2") {
        // The cursor stays where it is; the console homes it with a separate 'H'.
        Clear();
      } else {
        ADD_FAILURE() << "erase \"" << parameters << "\" is not written by the console";
      }
      break;
    case 'H':
      // Without this a bare 'H' would arrive as the single number 0 and fail the size check below.
      if (parameters.empty()) numbers = {1, 1};
      if (numbers.size() != 2) {
        ADD_FAILURE() << "cursor position \"" << parameters << "\"";
        break;
      }
      // Positions off the screen are pulled to its edge, which also keeps Put's indexes within
      // lines_.
      row_ = std::clamp(numbers[0], 1, kRows);
      column_ = std::clamp(numbers[1], 1, kColumns);
      wrap_pending_ = false;
      break;
    case 'm':
      for (const int number : numbers) {
        if (number == 0 || number == 39) {
          colour_ = kDefaultColour;
        } else if (number >= 30 && number <= 37) {
          colour_ = kPcColourOfAnsi[number - 30];
        } else if (number >= 90 && number <= 97) {
          // The bright codes are the same eight colours plus 8: 93 picks entry 3, which is 6, and
          // gives 14, yellow.
          colour_ = kPcColourOfAnsi[number - 90] + 8;
        } else {
          ADD_FAILURE() << "attribute " << number << " is not written by the console";
        }
      }
      break;
    default:
      ADD_FAILURE() << "sequence \"" << parameters << final_byte << "\"";
  }
}

// As a terminal does, a character in column 80 leaves the cursor there until the next one.
void ScreenModel::Put(char character) {
  // The delayed wrap lets column 80 of row 25 be filled without scrolling the screen.
  if (wrap_pending_) {
    column_ = 1;
    LineFeed();
  }
  lines_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = {character,
                                                                                       colour_};
  if (column_ == kColumns) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

void ScreenModel::LineFeed() {
  wrap_pending_ = false;
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // On the last row the cursor stays and the text moves up; the new row's blanks take the current
  // colour.
  for (std::size_t r = 1; r < lines_.size(); ++r) lines_[r - 1] = lines_[r];
  lines_.back().fill({' ', colour_});
}

void ScreenModel::Clear() {
  for (Line& line : lines_) line.fill({' ', colour_});
  wrap_pending_ = false;
}

const ScreenModel::Line& ScreenModel::LineAt(int row) const {
  EXPECT_TRUE(row >= 1 && row <= kRows) << "row " << row;
  // EXPECT does not stop the test, so the clamp keeps the index valid after a bad row.
  return lines_[static_cast<std::size_t>(std::clamp(row, 1, kRows) - 1)];
}

std::string ScreenModel::Row(int row) const {
  std::string text;
  for (const Cell& cell : LineAt(row)) text += cell.character;
  // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so everything is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::pair<int, std::string>> ScreenModel::Runs(int row) const {
  const Line& line = LineAt(row);
  // Row's trimmed length decides where the runs end, so trailing blanks are dropped whatever their
  // colour.
  const std::size_t length = Row(row).size();
  std::vector<std::pair<int, std::string>> runs;
  for (std::size_t c = 0; c < length; ++c) {
    if (runs.empty() || runs.back().first != line[c].colour) runs.push_back({line[c].colour, ""});
    runs.back().second += line[c].character;
  }
  return runs;
}

std::string ScreenModel::Text() const {
  int last = 0;
  for (int row = 1; row <= kRows; ++row) {
    // Empty rows between filled ones are kept, so line numbers in a message match screen rows.
    if (!Row(row).empty()) last = row;
  }
  std::string text;
  for (int row = 1; row <= last; ++row) text += Row(row) + '\n';
  return text;
}

char ScreenModel::CharacterAt(int column, int row) const {
  EXPECT_TRUE(column >= 1 && column <= kColumns) << "column " << column;
  return LineAt(row)[static_cast<std::size_t>(std::clamp(column, 1, kColumns) - 1)].character;
}

int ScreenModel::ColourAt(int column, int row) const {
  EXPECT_TRUE(column >= 1 && column <= kColumns) << "column " << column;
  return LineAt(row)[static_cast<std::size_t>(std::clamp(column, 1, kColumns) - 1)].colour;
}

}  // namespace dropswap::testing
