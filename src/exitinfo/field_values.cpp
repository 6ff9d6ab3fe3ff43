// SPDX-License-Identifier: MIT
#include "exitinfo/field_values.h"

#include <algorithm>
#include <cstdio>

#include "platform/code_page_437.h"

namespace dropswap::exitinfo {

namespace {

std::uint32_t UnsignedAt(RecordBytes record, std::size_t offset, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | record[offset + i];
  return value;
}

std::string NumberText(RecordBytes record, const RecordField& field) {
  const std::uint32_t value = UnsignedAt(record, field.offset, field.size);
  if (field.kind == FieldKind::kS16)
    return std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
  return std::to_string(value);
}

void AppendGlyph(std::string& out, std::uint8_t character) {
  char utf8[kMaxUtf8Length];
  out.append(utf8, EncodeCodePage437AsUtf8(static_cast<char>(character), utf8));
}

// The characters a text holds: as many as its length byte says, at most its capacity.
std::span<const std::uint8_t> TextCharacters(RecordBytes record, std::size_t offset,
                                             std::size_t capacity) {
  return record.subspan(offset + 1, std::min<std::size_t>(record[offset], capacity));
}

void AppendShownText(std::string& out, RecordBytes record, std::size_t offset,
                     std::size_t capacity) {
  out += '"';
  for (const std::uint8_t character : TextCharacters(record, offset, capacity))
    AppendGlyph(out, character);
  out += '"';
  if (record[offset] > capacity) {
    out += " (length byte " + std::to_string(record[offset]) + " over capacity " +
           std::to_string(capacity) + ")";
  }
}

std::string HexText(RecordBytes record, const RecordField& field) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : record.subspan(field.offset, field.size)) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

// Flag k of byte n is named by the letter A + n and the digit k + 1.
template <typename Each>
void ForEachFlagSet(RecordBytes record, const RecordField& field, Each each) {
  for (std::size_t byte = 0; byte < 4; ++byte) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((record[field.offset + byte] >> bit & 1) == 0) continue;
      const char name[] = {static_cast<char>('A' + byte), static_cast<char>('1' + bit), '\0'};
      each(name);
    }
  }
}

// Bit n, counted from bit 0 of the first byte, stands for message area n + 1.
template <typename Each>
void ForEachAreaSet(RecordBytes record, const RecordField& field, Each each) {
  for (std::size_t bit = 0; bit < std::size_t{8} * field.size; ++bit) {
    if ((record[field.offset + bit / 8] >> bit % 8 & 1) != 0) each(bit + 1);
  }
}

std::size_t ElementSize(const RecordField& field) { return field.size / field.count; }

}  // namespace

std::string ShownValue(RecordBytes record, const RecordField& field) {
  std::string shown;
  switch (field.kind) {
    case FieldKind::kU8:
    case FieldKind::kU16:
    case FieldKind::kS16:
    case FieldKind::kU32:
      return NumberText(record, field);
    case FieldKind::kText:
      AppendShownText(shown, record, field.offset, field.capacity);
      return shown;
    case FieldKind::kBytes:
      return HexText(record, field);
    case FieldKind::kWords:
      for (std::size_t k = 0; k < field.count; ++k) {
        if (k > 0) shown += ' ';
        shown += std::to_string(UnsignedAt(record, field.offset + 2 * k, 2));
      }
      return shown;
    case FieldKind::kTexts:
      for (std::size_t k = 0; k < field.count; ++k) {
        if (k > 0) shown += ' ';
        AppendShownText(shown, record, field.offset + k * ElementSize(field), field.capacity);
      }
      return shown;
    case FieldKind::kFlags4:
      ForEachFlagSet(record, field, [&](const char* name) {
        if (!shown.empty()) shown += ' ';
        shown += name;
      });
      return shown.empty() ? "-" : shown;
    case FieldKind::kAreaBits:
      ForEachAreaSet(record, field, [&](std::size_t area) {
        if (!shown.empty()) shown += ' ';
        shown += std::to_string(area);
      });
      return shown.empty() ? "-" : shown;
  }
  return shown;
}

void AppendJsonString(std::string& out, std::span<const std::uint8_t> characters) {
  out += '"';
  for (const std::uint8_t character : characters) {
    if (character == '"' || character == '\\') {
      out += '\\';
      out += static_cast<char>(character);
    } else if (character < 0x20 || character == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", character);
      out += escaped;
    } else {
      AppendGlyph(out, character);
    }
  }
  out += '"';
}

void AppendJsonValue(std::string& out, RecordBytes record, const RecordField& field) {
  switch (field.kind) {
    case FieldKind::kU8:
    case FieldKind::kU16:
    case FieldKind::kS16:
    case FieldKind::kU32:
      out += NumberText(record, field);
      return;
    case FieldKind::kText:
      AppendJsonString(out, TextCharacters(record, field.offset, field.capacity));
      return;
    case FieldKind::kBytes:
      out += '"' + HexText(record, field) + '"';
      return;
    case FieldKind::kWords:
      out += '[';
      for (std::size_t k = 0; k < field.count; ++k) {
        if (k > 0) out += ", ";
        out += std::to_string(UnsignedAt(record, field.offset + 2 * k, 2));
      }
      out += ']';
      return;
    case FieldKind::kTexts:
      out += '[';
      for (std::size_t k = 0; k < field.count; ++k) {
        if (k > 0) out += ", ";
        AppendJsonString(
            out, TextCharacters(record, field.offset + k * ElementSize(field), field.capacity));
      }
      out += ']';
      return;
    case FieldKind::kFlags4: {
      bool first = true;
      out += '[';
      ForEachFlagSet(record, field, [&](const char* name) {
        if (!first) out += ", ";
        first = false;
        out += '"';
        out += name;
        out += '"';
      });
      out += ']';
      return;
    }
    case FieldKind::kAreaBits: {
      bool first = true;
      out += '[';
      ForEachAreaSet(record, field, [&](std::size_t area) {
        if (!first) out += ", ";
        first = false;
        out += std::to_string(area);
      });
      out += ']';
      return;
    }
  }
}

bool SameValue(RecordBytes a, RecordBytes b, const RecordField& field) {
  if (field.kind == FieldKind::kText || field.kind == FieldKind::kTexts) {
    for (std::size_t k = 0; k < field.count; ++k) {
      const std::size_t offset = field.offset + k * ElementSize(field);
      const auto in_a = TextCharacters(a, offset, field.capacity);
      const auto in_b = TextCharacters(b, offset, field.capacity);
      if (!std::equal(in_a.begin(), in_a.end(), in_b.begin(), in_b.end())) return false;
    }
    return true;
  }
  const auto in_a = a.subspan(field.offset, field.size);
  const auto in_b = b.subspan(field.offset, field.size);
  return std::equal(in_a.begin(), in_a.end(), in_b.begin());
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 if there is none.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < second_low || byte(1) > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// C0, DEL and C1: what a terminal may take for a command.
bool IsControlCharacter(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead < 0x20 || lead == 0x7F;
  return sequence.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
}

}  // namespace

std::string SafelyShown(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    const std::string_view sequence = text.substr(0, length == 0 ? 1 : length);
    if (length != 0 && !IsControlCharacter(sequence)) {
      shown += sequence;
    } else {
      for (const char c : sequence) {
        const auto byte = static_cast<unsigned char>(c);
        shown += "\\x";
        shown += kDigits[byte >> 4];
        shown += kDigits[byte & 0x0F];
      }
    }
    text.remove_prefix(sequence.size());
  }
  return shown;
}

bool AllZero(RecordBytes record, const RecordField& field) {
  const auto bytes = record.subspan(field.offset, field.size);
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace dropswap::exitinfo
