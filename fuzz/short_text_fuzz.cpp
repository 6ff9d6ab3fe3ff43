// SPDX-License-Identifier: MIT
// The short-text operations against a plain model of their rules. The input is a sequence of
// operations; each builds its fields from a few input bytes, runs the real operation and the
// model on copies of the same bytes, and stops at the first byte that differs.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/short_text.h"

namespace {

using dropswap::ShortText;

// The input as a stream of bytes; past its end every byte reads as zero.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  bool Empty() const { return at >= size; }
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::int16_t Int16() {
    const auto low = static_cast<unsigned>(Byte());
    const auto high = static_cast<unsigned>(Byte());
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  std::size_t Capacity() { return 1 + Byte() % 255u; }
};

// Bytes that differ from one position to the next, so a copy from or to the wrong place shows.
char Pattern(std::uint8_t seed, unsigned salt, std::size_t position) {
  return static_cast<char>(static_cast<std::uint8_t>(seed + salt + 7 * position));
}

// Guard bytes on both sides of every field: an operation must not write outside its span.
constexpr std::size_t kGuard = 16;
// Bytes behind a source field: a read past the field would pick these up.
constexpr std::size_t kBeyond = 64;

// One field in the middle of a larger buffer: guard, length byte, characters, bytes behind.
struct Buffer {
  std::string bytes;
  std::size_t field_size;  // capacity + 1

  std::span<std::uint8_t> Field() {
    return {reinterpret_cast<std::uint8_t*>(bytes.data()) + kGuard, field_size};
  }
};

Buffer MakeBuffer(std::size_t capacity, std::uint8_t length, std::uint8_t seed, unsigned salt,
                  std::size_t behind) {
  Buffer buffer{std::string(kGuard + capacity + 1 + behind, '\0'), capacity + 1};
  for (std::size_t i = 0; i < buffer.bytes.size(); ++i)
    buffer.bytes[i] =
        Pattern(seed, salt + (i < kGuard ? 101 : 0) + (i > kGuard + capacity ? 53 : 0), i);
  buffer.bytes[kGuard] = static_cast<char>(length);
  return buffer;
}

std::string Image(const ShortText& text) { return {text.begin(), text.end()}; }

// ---- The model, straight from the rules, on std::string field images (length byte first).

int LengthByte(const std::string& field) { return static_cast<std::uint8_t>(field[0]); }

// The text of a field: its length byte, but never more characters than the field holds.
std::string TextOf(const std::string& field) {
  int length = LengthByte(field);
  const int capacity = static_cast<int>(field.size()) - 1;
  if (length > capacity) length = capacity;
  return field.substr(1, static_cast<std::size_t>(length));
}

void ModelAssign(std::string& destination, const std::string& source) {
  const int capacity = static_cast<int>(destination.size()) - 1;
  std::string text = TextOf(source);
  if (static_cast<int>(text.size()) > capacity) text.resize(static_cast<std::size_t>(capacity));
  destination[0] = static_cast<char>(text.size());
  destination.replace(1, text.size(), text);
}

std::string ModelSlice(const std::string& source, int start, int count) {
  std::string result(256, '\0');
  const std::string text = TextOf(source);
  const int length = static_cast<int>(text.size());
  if (start < 1) start = 1;
  if (start > length) return result;
  const int available = length - start + 1;
  if (count < 0) count = 0;
  const int taken = available < count ? available : count;
  result[0] = static_cast<char>(taken);
  result.replace(1, static_cast<std::size_t>(taken),
                 text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(taken)));
  return result;
}

void ModelAppend(std::string& destination, const std::string& source) {
  std::string joined = TextOf(destination) + TextOf(source);
  if (joined.size() > 255) joined.resize(255);
  destination[0] = static_cast<char>(joined.size());
  destination.replace(1, joined.size(), joined);
}

// ---- Comparison.

std::string description;

void Expect(const std::string& what, const std::string& expected, const std::string& actual) {
  if (expected == actual) return;
  std::fprintf(stderr, "short text mismatch in %s, %s\n", description.c_str(), what.c_str());
  std::fprintf(stderr, "  sizes: expected %zu, actual %zu\n", expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    std::fprintf(stderr, "  byte %zu: expected 0x%02X, actual 0x%02X\n", i,
                 static_cast<unsigned>(static_cast<std::uint8_t>(expected[i])),
                 static_cast<unsigned>(static_cast<std::uint8_t>(actual[i])));
  }
  std::abort();
}

std::string Describe(const char* operation, std::initializer_list<long> values) {
  std::string text = operation;
  for (long value : values) text += " " + std::to_string(value);
  return text;
}

// ---- The operations.

void Assign(Input& input) {
  const std::size_t destination_capacity = input.Capacity();
  const std::size_t source_capacity = input.Capacity();
  const std::uint8_t old_length = input.Byte();
  const std::uint8_t source_length = input.Byte();
  const std::uint8_t seed = input.Byte();
  description = Describe(
      "assign (destination capacity, source capacity, old length, "
      "source length, seed)",
      {static_cast<long>(destination_capacity), static_cast<long>(source_capacity), old_length,
       source_length, seed});

  Buffer destination = MakeBuffer(destination_capacity, old_length, seed, 0, kGuard);
  Buffer source = MakeBuffer(source_capacity, source_length, seed, 89, kBeyond);
  std::string expected_destination = destination.bytes;
  const std::string expected_source = source.bytes;

  dropswap::AssignShortText(destination.Field(), source.Field());

  std::string field = expected_destination.substr(kGuard, destination.field_size);
  ModelAssign(field, expected_source.substr(kGuard, source.field_size));
  expected_destination.replace(kGuard, field.size(), field);
  Expect("destination and its surroundings", expected_destination, destination.bytes);
  Expect("source and its surroundings", expected_source, source.bytes);
}

void Slice(Input& input) {
  const std::size_t capacity = input.Capacity();
  const std::uint8_t length = input.Byte();
  const std::uint8_t seed = input.Byte();
  const std::int16_t start = input.Int16();
  const std::int16_t count = input.Int16();
  description = Describe("slice (capacity, length, seed, start, count)",
                         {static_cast<long>(capacity), length, seed, start, count});

  Buffer source = MakeBuffer(capacity, length, seed, 0, kBeyond);
  const std::string expected_source = source.bytes;

  const ShortText result = dropswap::ShortTextSlice(source.Field(), start, count);

  // A fresh text: zero behind its characters, like all of the program's state.
  Expect("result", ModelSlice(expected_source.substr(kGuard, source.field_size), start, count),
         Image(result));
  Expect("source and its surroundings", expected_source, source.bytes);
}

// A ShortText between two guards; the struct of byte arrays has no padding.
struct GuardedText {
  std::array<std::uint8_t, kGuard> before;
  ShortText text;
  std::array<std::uint8_t, kGuard> after;
};
static_assert(sizeof(GuardedText) == 2 * kGuard + sizeof(ShortText));

std::string Image(const GuardedText& guarded) {
  const auto* bytes = reinterpret_cast<const char*>(&guarded);
  return {bytes, sizeof guarded};
}

GuardedText MakeGuardedText(std::uint8_t length, std::uint8_t seed) {
  const Buffer buffer = MakeBuffer(255, length, seed, 0, kGuard);
  GuardedText guarded;
  std::memcpy(&guarded, buffer.bytes.data(), sizeof guarded);
  return guarded;
}

void Append(Input& input) {
  const std::uint8_t destination_length = input.Byte();
  const std::size_t source_capacity = input.Capacity();
  const std::uint8_t source_length = input.Byte();
  const std::uint8_t seed = input.Byte();
  description =
      Describe("append (destination length, source capacity, source length, seed)",
               {destination_length, static_cast<long>(source_capacity), source_length, seed});

  GuardedText destination = MakeGuardedText(destination_length, seed);
  Buffer source = MakeBuffer(source_capacity, source_length, seed, 89, kBeyond);
  std::string expected_destination = Image(destination);
  const std::string expected_source = source.bytes;

  dropswap::AppendShortText(destination.text, source.Field());

  std::string field = expected_destination.substr(kGuard, sizeof(ShortText));
  ModelAppend(field, expected_source.substr(kGuard, source.field_size));
  expected_destination.replace(kGuard, field.size(), field);
  Expect("destination and its surroundings", expected_destination, Image(destination));
  Expect("source and its surroundings", expected_source, source.bytes);
}

// T := T + T, a text appended to itself.
void AppendToItself(Input& input) {
  const std::uint8_t length = input.Byte();
  const std::uint8_t seed = input.Byte();
  description = Describe("append to itself (length, seed)", {length, seed});

  GuardedText text = MakeGuardedText(length, seed);
  std::string expected = Image(text);

  dropswap::AppendShortText(text.text, text.text);

  std::string field = expected.substr(kGuard, sizeof(ShortText));
  const std::string source = field;
  ModelAppend(field, source);
  expected.replace(kGuard, field.size(), field);
  Expect("text and its surroundings", expected, Image(text));
}

void Make(Input& input) {
  const std::size_t size = static_cast<std::size_t>(input.Byte()) * 2;
  const std::uint8_t seed = input.Byte();
  description = Describe("make (size, seed)", {static_cast<long>(size), seed});

  std::string characters(size, '\0');
  for (std::size_t i = 0; i < size; ++i) characters[i] = Pattern(seed, 0, i);

  std::string expected(256, '\0');
  const std::string text = characters.substr(0, 255);
  expected[0] = static_cast<char>(text.size());
  expected.replace(1, text.size(), text);
  Expect("result", expected, Image(dropswap::MakeShortText(characters)));
}

void View(Input& input) {
  const std::size_t capacity = input.Capacity();
  const std::uint8_t length = input.Byte();
  const std::uint8_t seed = input.Byte();
  description =
      Describe("view (capacity, length, seed)", {static_cast<long>(capacity), length, seed});

  Buffer field = MakeBuffer(capacity, length, seed, 0, kBeyond);
  const std::string_view view = dropswap::ShortTextView(field.Field());
  Expect("characters", TextOf(field.bytes.substr(kGuard, field.field_size)), std::string(view));
  Expect("place", "inside the field",
         view.data() == reinterpret_cast<const char*>(field.Field().data()) + 1 ? "inside the field"
                                                                                : "elsewhere");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input{data, size};
  while (!input.Empty()) {
    switch (input.Byte() % 6) {
      case 0:
        Assign(input);
        break;
      case 1:
        Slice(input);
        break;
      case 2:
        Append(input);
        break;
      case 3:
        AppendToItself(input);
        break;
      case 4:
        Make(input);
        break;
      default:
        View(input);
        break;
    }
  }
  return 0;
}
