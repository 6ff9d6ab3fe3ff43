// SPDX-License-Identifier: MIT
#include "exitinfo/listings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/alphabet.h"
#include "dropfile/exit_info.h"

namespace dropswap::exitinfo {

namespace {

constexpr std::string_view kNameColour = "\x1B[36m";
constexpr std::string_view kCarriedBackColour = "\x1B[32m";
constexpr std::string_view kDroppedColour = "\x1B[33m";
constexpr std::string_view kNoColour = "\x1B[0m";

std::string Coloured(Style style, std::string_view colour, std::string_view text) {
  if (style == Style::kPlain) return std::string(text);
  return std::string(colour) + std::string(text) + std::string(kNoColour);
}

// Offset and name in columns, the value after them.
std::string FieldLine(Style style, const RecordField& field, std::size_t name_width,
                      std::string_view value) {
  char offset[16];
  std::snprintf(offset, sizeof offset, "%4u  ", static_cast<unsigned>(field.offset));
  std::string name = field.name;
  name.resize(std::max(name.size(), name_width), ' ');
  return offset + Coloured(style, kNameColour, name) + "  " + std::string(value);
}

std::string Plural(std::uint64_t count, std::string_view thing) {
  return std::to_string(count) + " " + std::string(thing) + (count == 1 ? "" : "s");
}

}  // namespace

std::string TrailingBytesText(std::uint64_t count) {
  if (count > kTrailingBytesCounted) return "more than 1 MiB of trailing bytes";
  return Plural(count, "trailing byte");
}

std::string ShowListing(std::string_view file_name, std::uint64_t file_size, Layout layout,
                        RecordBytes record, Style style) {
  std::string listing = SafelyShown(file_name) + ": " + std::string(LayoutName(layout)) +
                        " layout, " + Plural(RecordSize(layout), "byte");
  if (file_size > RecordSize(layout))
    listing += ", then " + TrailingBytesText(file_size - RecordSize(layout));
  listing += '\n';
  const std::size_t width = LongestName(layout);
  for (const RecordField& field : FieldsOf(layout)) {
    if (IsSpare(field) && AllZero(record, field)) continue;
    listing += FieldLine(style, field, width, ShownValue(record, field)) + '\n';
  }
  return listing;
}

std::string JsonListing(Layout layout, RecordBytes record) {
  std::string json = "{";
  bool first = true;
  for (const RecordField& field : FieldsOf(layout)) {
    json += first ? "\n  " : ",\n  ";
    first = false;
    const std::string_view name = field.name;
    AppendJsonString(json, {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    json += ": ";
    AppendJsonValue(json, record, field);
  }
  json += "\n}\n";
  return json;
}

Fate FateOf(const RecordField& old_field) {
  // The rows tile the old record, and each row covers whole fields or lies inside one, so
  // the rows that meet a field all say the same.
  bool carried_back = true;
  for (const MappingRow& row : MappingRows()) {
    const bool overlaps = row.old_offset < old_field.offset + old_field.size &&
                          old_field.offset < row.old_offset + row.old_size;
    if (overlaps && row.copy_back != CopyBack::kCopiedBack) carried_back = false;
  }
  return carried_back ? Fate::kCarriedBack : Fate::kDropped;
}

std::vector<FieldDifference> DiffRecords(Layout layout_a, RecordBytes a, Layout layout_b,
                                         RecordBytes b) {
  std::vector<FieldDifference> differences;
  if (layout_a == layout_b) {
    for (const RecordField& field : FieldsOf(layout_a)) {
      if (SameValue(a, b, field)) continue;
      differences.push_back(
          {&field, ShownValue(a, field), ShownValue(b, field), Fate::kSameLayout});
    }
    return differences;
  }
  // What mode O gave the door, made by the program's own mapping.
  NewStyleExitInfo new_record{};
  const RecordBytes new_bytes = layout_a == Layout::kNew ? a : b;
  std::copy_n(new_bytes.begin(), kNewRecordSize, new_record.begin());
  OldStyleExitInfo converted{};
  MapNewToOld(new_record, ComposeProgramNameOnItsOwn(), converted);
  const RecordBytes old_a = layout_a == Layout::kNew ? RecordBytes(converted) : a;
  const RecordBytes old_b = layout_b == Layout::kNew ? RecordBytes(converted) : b;
  for (const RecordField& field : FieldsOf(Layout::kOld)) {
    if (SameValue(old_a, old_b, field)) continue;
    differences.push_back(
        {&field, ShownValue(old_a, field), ShownValue(old_b, field), FateOf(field)});
  }
  return differences;
}

std::string DiffListing(const std::vector<FieldDifference>& differences, Style style) {
  std::size_t width = 0;
  for (const FieldDifference& difference : differences)
    width = std::max(width, std::strlen(difference.field->name));
  std::string listing;
  for (const FieldDifference& difference : differences) {
    listing += FieldLine(style, *difference.field, width,
                         difference.value_a + " -> " + difference.value_b);
    if (difference.fate == Fate::kCarriedBack)
      listing += "  " + Coloured(style, kCarriedBackColour, "(carried back)");
    if (difference.fate == Fate::kDropped)
      listing += "  " + Coloured(style, kDroppedColour, "(dropped)");
    listing += '\n';
  }
  return listing;
}

}  // namespace dropswap::exitinfo
