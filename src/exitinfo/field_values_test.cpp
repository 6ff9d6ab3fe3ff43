// SPDX-License-Identifier: MIT
#include "exitinfo/field_values.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace dropswap::exitinfo {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct ValueCase {
  const char* what;
  RecordField field;  // at offset 0 of `bytes`
  Bytes bytes;
  std::string shown;
  const char* json;  // parsed and compared as JSON
};

constexpr RecordField Field(FieldKind kind, std::uint16_t size, std::uint16_t count = 1,
                            std::uint16_t capacity = 0) {
  return {"Field", 0, size, kind, count, capacity};
}

const ValueCase kCases[] = {
    {"u8", Field(FieldKind::kU8, 1), {0xFF}, "255", "255"},
    {"u16, little-endian", Field(FieldKind::kU16, 2), {0x80, 0x25}, "9600", "9600"},
    {"s16 below zero", Field(FieldKind::kS16, 2), {0xF1, 0xFF}, "-15", "-15"},
    {"s16 at its top", Field(FieldKind::kS16, 2), {0xFF, 0x7F}, "32767", "32767"},
    {"u32 past 16 bits", Field(FieldKind::kU32, 4), {0x70, 0x11, 0x01, 0x00}, "70000", "70000"},
    {"u32 at its top",
     Field(FieldKind::kU32, 4),
     {0xFF, 0xFF, 0xFF, 0xFF},
     "4294967295",
     "4294967295"},
    {"text within capacity",
     Field(FieldKind::kText, 6, 1, 5),
     {3, 'A', 'n', 'n', 'x', 'y'},
     "\"Ann\"",
     R"("Ann")"},
    {"empty text", Field(FieldKind::kText, 6, 1, 5), {0, 'x', 'x', 'x', 'x', 'x'}, "\"\"", R"("")"},
    {"length byte over the capacity",
     Field(FieldKind::kText, 6, 1, 5),
     {200, 'a', 'b', 'c', 'd', 'e'},
     "\"abcde\" (length byte 200 over capacity 5)",
     R"("abcde")"},
    // NUL shows as a blank, 01 as a smiling face, 0A as an inverse circle: the PC's glyphs.
    {"control bytes",
     Field(FieldKind::kText, 6, 1, 5),
     {5, 0x00, 0x01, 0x0A, 0x1B, 0x7F},
     "\" \u263A\u25D9\u2190\u2302\"",
     R"("\u0000\u0001\n\u001b\u007f")"},
    {"code page 437 above 7F",
     Field(FieldKind::kText, 6, 1, 5),
     {4, 0x82, 0xE1, 0xFE, 0xC9, 0},
     "\"\u00E9\u00DF\u25A0\u2554\"",
     R"("é\u00df■╔")"},
    {"quote and backslash",
     Field(FieldKind::kText, 6, 1, 5),
     {3, '"', '\\', 'x', 0, 0},
     "\"\"\\x\"",
     R"("\"\\x")"},
    {"flags, bit 0 first",
     Field(FieldKind::kFlags4, 4),
     {0x05, 0x80, 0x00, 0x81},
     "A1 A3 B8 D1 D8",
     R"(["A1", "A3", "B8", "D1", "D8"])"},
    {"no flags", Field(FieldKind::kFlags4, 4), {0, 0, 0, 0}, "-", "[]"},
    {"words",
     Field(FieldKind::kWords, 6, 3),
     {1, 0, 0x2C, 0x01, 0xFF, 0xFF},
     "1 300 65535",
     "[1, 300, 65535]"},
    {"texts",
     Field(FieldKind::kTexts, 8, 2, 3),
     {2, 'M', 'N', 'x', 9, 'F', 'I', 'L'},
     "\"MN\" \"FIL\" (length byte 9 over capacity 3)",
     R"(["MN", "FIL"])"},
    {"bytes", Field(FieldKind::kBytes, 3, 3), {0x00, 0xAB, 0x1F}, "00ab1f", R"("00ab1f")"},
    // Bit 0 of the first byte is area 1; bit 7 of the third is area 24.
    {"areas by their bits",
     Field(FieldKind::kAreaBits, 3, 3),
     {0x13, 0x08, 0x80},
     "1 2 5 12 24",
     "[1, 2, 5, 12, 24]"},
    {"no areas", Field(FieldKind::kAreaBits, 3, 3), {0, 0, 0}, "-", "[]"},
};

TEST(FieldValuesTest, ShownAndJson) {
  for (const ValueCase& c : kCases) {
    EXPECT_EQ(ShownValue(c.bytes, c.field), c.shown) << c.what;
    std::string json;
    AppendJsonValue(json, c.bytes, c.field);
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << c.what << ": " << json;
    EXPECT_EQ(parsed, nlohmann::json::parse(c.json)) << c.what << ": " << json;
  }
}

TEST(FieldValuesTest, EveryControlCharacterIsEscapedInJson) {
  Bytes characters;
  for (int c = 0; c < 0x100; ++c) characters.push_back(static_cast<std::uint8_t>(c));
  std::string json;
  AppendJsonString(json, characters);
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json[i]);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "raw control byte in " << json;
  }
  const nlohmann::json parsed = nlohmann::json::parse(json);
  const std::string text = parsed.get<std::string>();
  for (int c = 0; c < 0x20; ++c) EXPECT_EQ(text[static_cast<std::size_t>(c)], c);
  EXPECT_EQ(text[0x7F], 0x7F) << "DEL is a control character of the code page too";
  EXPECT_EQ(text[0x22], '"');
  EXPECT_EQ(text[0x5C], '\\');
}

TEST(FieldValuesTest, TypedTextsSafelyShown) {
  struct Case {
    const char* what;
    std::string typed;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "EXITINFO.BBS", "EXITINFO.BBS"},
      {"UTF-8 beyond ASCII", "\xC3\x86r\xC3\xB8 \xE2\x98\xBA.bbs",
       "\xC3\x86r\xC3\xB8 \xE2\x98\xBA.bbs"},
      {"a backslash stays", "C:\\NODE1\\x41", "C:\\NODE1\\x41"},
      {"escape and newline", "a\x1B[2Jb\nc", "a\\x1b[2Jb\\x0ac"},
      {"DEL", "a\x7F", "a\\x7f"},
      {"C1, the CSI",
       "a\xC2\x9B"
       "2J",
       "a\\xc2\\x9b"
       "2J"},
      {"the first character past C1", "\xC2\xA0", "\xC2\xA0"},
      {"Latin-1, not UTF-8", "K\xF6ln", "K\\xf6ln"},
      {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"a cut sequence at the end", "ab\xE2\x98", "ab\\xe2\\x98"},
      {"a cut sequence before ASCII", "\xE2\x98z", "\\xe2\\x98z"},
      {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafelyShown(c.typed), c.shown) << c.what;
}

TEST(FieldValuesTest, TextsCompareUpToTheirLength) {
  const RecordField text = Field(FieldKind::kText, 6, 1, 5);
  struct Case {
    const char* what;
    Bytes a, b;
    bool same;
  };
  const Case cases[] = {
      {"bytes behind the length differ",
       {2, 'A', 'B', 'x', 'x', 'x'},
       {2, 'A', 'B', 0, 0, 0},
       true},
      {"one character differs", {2, 'A', 'B', 0, 0, 0}, {2, 'A', 'C', 0, 0, 0}, false},
      {"lengths differ", {2, 'A', 'B', 'C', 0, 0}, {3, 'A', 'B', 'C', 0, 0}, false},
      {"both over the capacity", {9, 'a', 'b', 'c', 'd', 'e'}, {5, 'a', 'b', 'c', 'd', 'e'}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(SameValue(c.a, c.b, text), c.same) << c.what;
  const RecordField bytes = Field(FieldKind::kBytes, 3, 3);
  EXPECT_FALSE(SameValue(Bytes{0, 0, 1}, Bytes{0, 0, 0}, bytes));
}

}  // namespace
}  // namespace dropswap::exitinfo
