// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/text.h"

namespace dropswap::platform::windows {
namespace {

// The texts the program keeps hold one code page 437 byte for each character typed.
TEST(WindowsTextTest, EachCharacterBecomesItsCodePage437ByteOrAQuestionMark) {
  const struct {
    const wchar_t* typed;
    std::string kept;
  } cases[] = {
      {L"O", "O"},
      {L"C:\\RA\\ra.log", "C:\\RA\\ra.log"},
      {L"\u00E9t\u00E9", "\x82t\x82"},  // é
      {L"\u25A0", "\xFE"},              // ■
      {L"\u263A\u2302", "\x01\x7F"},    // the glyphs of 0x01 and 0x7F
      {L"\u00A0\u00FF", "\xFF\x98"},    // no-break space, ÿ
      {L"\u0416", "?"},                 // Ж: not in the code page
      {L"a\U0001F600b", "a?b"},         // outside the basic plane: one character
      {L"\xD800x", "?x"},               // a lone surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(CodePage437FromWide(c.typed), c.kept);
}

TEST(WindowsTextTest, NamesGoBetweenUtf8AndUtf16Unchanged) {
  const std::wstring wide = L"journal \u00E9 \u25A0 \u0416 \U0001F600.log";
  const std::string utf8 = Utf8FromWide(wide.c_str());
  EXPECT_EQ(utf8, "journal \xC3\xA9 \xE2\x96\xA0 \xD0\x96 \xF0\x9F\x98\x80.log");
  EXPECT_EQ(WideFromUtf8(utf8.c_str()), wide);
  EXPECT_EQ(WideFromUtf8(""), L"");
}

// NTFS takes a name with a lone surrogate: it must reach that file, not one with U+FFFD.
TEST(WindowsTextTest, ALoneSurrogateComesBackAsItWas) {
  const wchar_t* names[] = {
      L"\xD800"
      L"b.bbs",
      L"a\xDFFF", L"\xDC00\xD800", L"\xD83D\xDE00\xD83D"};
  for (const wchar_t* name : names) {
    const std::string utf8 = Utf8FromWide(name);
    EXPECT_EQ(utf8.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(WideFromUtf8(utf8.c_str()), name);
  }
  EXPECT_EQ(Utf8FromWide(L"\xD800"
                         L"b"),
            "\xED\xA0\x80"
            "b");
}

// Bytes that are not UTF-8 still become U+FFFD, one for each broken sequence.
TEST(WindowsTextTest, BytesThatAreNotUtf8BecomeTheReplacementCharacter) {
  const struct {
    const char* bytes;
    std::wstring wide;
  } cases[] = {
      {"a\x80"
       "b",
       L"a\uFFFD"
       L"b"},                           // a lone trailing byte
      {"\xC3", L"\uFFFD"},              // cut short
      {"\xC0\xAF", L"\uFFFD\uFFFD"},    // an overlong form
      {"\xE0\x80\xAF", L"\uFFFD"},      // an overlong form of three bytes
      {"\xF4\x90\x80\x80", L"\uFFFD"},  // beyond U+10FFFF
      {"\xFF", L"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(WideFromUtf8(c.bytes), c.wide) << c.bytes;
}

}  // namespace
}  // namespace dropswap::platform::windows
