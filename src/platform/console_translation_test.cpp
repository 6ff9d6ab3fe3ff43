// SPDX-License-Identifier: MIT
#include "platform/console_translation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"

namespace dropswap::platform {
namespace {

using Kind = ConsoleRequest::Kind;

// Checks that console bytes become the expected list of ConsoleRequest values, and that lone line
// feeds gain a carriage return. The small builders make the expected requests and set only the
// fields a kind uses, so that whole lists can be compared with the defaulted operator==. Translate
// makes one call with an empty carry and expects it empty afterwards, so it suits only input that
// ends on a complete sequence and character. The cut test calls TranslateConsoleOutput itself, to
// hand the carry from one call to the next.
ConsoleRequest Text(std::u16string text) {
  ConsoleRequest request;
  request.text = std::move(text);
  return request;
}

ConsoleRequest Foreground(std::uint8_t colour) {
  ConsoleRequest request;
  request.kind = Kind::kForeground;
  request.colour = colour;
  return request;
}

ConsoleRequest Simple(Kind kind) {
  ConsoleRequest request;
  request.kind = kind;
  return request;
}

// Column first, whereas the ANSI sequence has the row first: ESC[12;40H is expected as Move(40,
// 12).
ConsoleRequest Move(int column, int row) {
  ConsoleRequest request;
  request.kind = Kind::kMoveCursor;
  request.column = column;
  request.row = row;
  return request;
}

std::vector<ConsoleRequest> Translate(const std::string& bytes) {
  std::string carry;
  std::vector<ConsoleRequest> requests;
  TranslateConsoleOutput(bytes, &carry, &requests);
  EXPECT_EQ(carry, "");
  return requests;
}

// What the console writes for a screen, as the calls the Windows console would get.
TEST(ConsoleTranslationTest, TheConsolesOwnOutputBecomesConsoleCalls) {
  OpenConsole(ConsoleMode::kAnsi);
  CaptureConsoleOutputForTesting();
  ClearScreen();
  WriteFragment(Colour::kYellow, "\xFE ");
  WriteFragment(Colour::kCyan, "Hi");
  MoveCursor(5, 3);
  WriteFragment(Colour::kLightRed, "\x01");
  CloseConsole();
  // Taken after CloseConsole, because the expected list ends with the kRestore that closing
  // writes.
  const std::string bytes(TakeConsoleOutputForTesting());
  EXPECT_EQ(Translate(bytes),
            (std::vector<ConsoleRequest>{Simple(Kind::kClear), Move(1, 1), Foreground(14),
                                         Text(u"\u25A0 "), Foreground(3), Text(u"Hi"), Move(5, 3),
                                         Foreground(12), Text(u"\u263A"), Simple(Kind::kRestore)}));
}

// PC colour numbers are the Console API's foreground bits: blue 1, green 2, red 4, bright 8.
TEST(ConsoleTranslationTest, EachAnsiForegroundGivesItsPcColour) {
  const struct {
    const char* sequence;
    std::uint8_t colour;
  } cases[] = {{"\x1b[30m", 0},  {"\x1b[34m", 1},  {"\x1b[32m", 2},  {"\x1b[36m", 3},
               {"\x1b[31m", 4},  {"\x1b[35m", 5},  {"\x1b[33m", 6},  {"\x1b[37m", 7},
               {"\x1b[90m", 8},  {"\x1b[94m", 9},  {"\x1b[92m", 10}, {"\x1b[96m", 11},
               {"\x1b[91m", 12}, {"\x1b[95m", 13}, {"\x1b[93m", 14}, {"\x1b[97m", 15}};
  // The failure message skips the escape byte, so that it prints as plain text such as [30m.
  for (const auto& c : cases)
    EXPECT_EQ(Translate(c.sequence), std::vector<ConsoleRequest>{Foreground(c.colour)})
        << c.sequence + 1;
}

TEST(ConsoleTranslationTest, ASequenceOrCharacterCutByAFlushWaitsForTheRest) {
  const std::string whole = "A\x1b[12;40H\xE2\x96\xA0Z";
  // Both ends are included, so either call may get no bytes at all. A cut at 10 leaves the lone E2
  // in the carry until the second call brings 96 A0.
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    std::string carry;
    std::vector<ConsoleRequest> requests;
    TranslateConsoleOutput(whole.substr(0, cut), &carry, &requests);
    TranslateConsoleOutput(whole.substr(cut), &carry, &requests);
    EXPECT_EQ(carry, "");
    // Text on either side of the cut may come in two requests; joined it is the same.
    std::vector<ConsoleRequest> joined;
    for (const ConsoleRequest& request : requests) {
      if (request.kind == Kind::kText && !joined.empty() && joined.back().kind == Kind::kText)
        joined.back().text += request.text;
      else
        joined.push_back(request);
    }
    EXPECT_EQ(joined, (std::vector<ConsoleRequest>{Text(u"A"), Move(40, 12), Text(u"\u25A0Z")}))
        << "cut at " << cut;
  }
}

TEST(ConsoleTranslationTest, BrokenUtf8ShowsTheReplacementCharacter) {
  // The literal is split because the b would otherwise count as a hex digit of \xFF. C3 lacks its
  // second byte: it gives one U+FFFD, and the parenthesis after it is kept.
  EXPECT_EQ(Translate("a\xFF"
                      "b\xC3("),
            (std::vector<ConsoleRequest>{Text(u"a\uFFFDb\uFFFD(")}));
}

TEST(ConsoleTranslationTest, RedirectedTextGetsCrLfLineEndsOnce) {
  EXPECT_EQ(WithCarriageReturns("a\nb\r\n\nc"), "a\r\nb\r\n\r\nc");
}

}  // namespace
}  // namespace dropswap::platform
