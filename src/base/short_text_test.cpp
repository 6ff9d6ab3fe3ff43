// SPDX-License-Identifier: MIT
#include "base/short_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace dropswap {
namespace {

// A field of capacity N as it sits inside a record: length byte, N characters.
template <std::size_t N>
std::array<std::uint8_t, N + 1> Field(std::string_view text, char filler = '\0') {
  std::array<std::uint8_t, N + 1> field{};
  field.fill(static_cast<std::uint8_t>(filler));
  field[0] = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size() && i < N; ++i)
    field[i + 1] = static_cast<std::uint8_t>(text[i]);
  return field;
}

template <std::size_t N>
std::string Characters(const std::array<std::uint8_t, N>& field) {
  return std::string(field.begin() + 1, field.end());
}

TEST(ShortTextTest, AssignCutsToTheDestinationCapacity) {
  auto destination = Field<8>("");
  const auto source = Field<10>("ABCDEFGHIJ");
  AssignShortText(destination, source);
  EXPECT_EQ(destination[0], 8);
  EXPECT_EQ(Characters(destination), "ABCDEFGH");
}

TEST(ShortTextTest, AssignLeavesTheOldTailBehindTheText) {
  auto destination = Field<8>("ABCDEF");
  AssignShortText(destination, Field<8>("XY"));
  EXPECT_EQ(destination[0], 2);
  EXPECT_EQ(Characters(destination), std::string("XYCDEF\0\0", 8));
}

TEST(ShortTextTest, AssignClampsALengthByteAboveCapacity) {
  auto source = Field<35>(std::string(35, 'Q'));
  source[0] = 200;
  auto destination = Field<35>("", '-');
  AssignShortText(destination, source);
  EXPECT_EQ(destination[0], 35);
  EXPECT_EQ(Characters(destination), std::string(35, 'Q'));
}

TEST(ShortTextTest, AssignNeverReadsPastTheSourceField) {
  // A damaged length byte in a narrower field: only the field's own characters are taken.
  std::array<std::uint8_t, 10> bytes = {200, 'A', 'B', 'C', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z'};
  auto destination = Field<8>("", '-');
  AssignShortText(destination, std::span<const std::uint8_t>(bytes.data(), 4));
  EXPECT_EQ(destination[0], 3);
  EXPECT_EQ(Characters(destination), "ABC-----");
}

TEST(ShortTextTest, SliceCases) {
  const auto sixteen = Field<20>("ABCDEFGHIJKLMNOP");
  struct Case {
    std::int16_t start, count;
    std::string expected;
  } cases[] = {
      {1, 12, "ABCDEFGHIJKL"},
      {0, 3, "ABC"},
      {-5, 2, "AB"},
      {17, 5, ""},
      {16, 5, "P"},
      {3, -1, ""},
      {5, 0, ""},
      {1, 300, "ABCDEFGHIJKLMNOP"},
  };
  for (const auto& c : cases) {
    const ShortText slice = ShortTextSlice(sixteen, c.start, c.count);
    EXPECT_EQ(ShortTextView(slice), c.expected) << "start " << c.start << " count " << c.count;
  }
}

TEST(ShortTextTest, AppendClampsAt255) {
  ShortText text = MakeShortText(std::string(250, 'a'));
  AppendShortText(text, MakeShortText("0123456789"));
  EXPECT_EQ(text[0], 255);
  EXPECT_EQ(ShortTextView(text).substr(245), "aaaaa01234");

  ShortText short_one = MakeShortText("Converting ");
  AppendShortText(short_one, MakeShortText("EXITINFO.BBS"));
  EXPECT_EQ(ShortTextView(short_one), "Converting EXITINFO.BBS");
}

TEST(ShortTextTest, MakeCutsTo255) {
  EXPECT_EQ(MakeShortText(std::string(300, 'x'))[0], 255);
  EXPECT_EQ(MakeShortText("")[0], 0);
}

}  // namespace
}  // namespace dropswap
