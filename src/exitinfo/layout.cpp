// SPDX-License-Identifier: MIT
#include "exitinfo/layout.h"

#include <algorithm>
#include <cstring>

#include "dropfile/exit_info.h"
#include "exitinfo/field_list.h"

namespace dropswap::exitinfo {

namespace {

constexpr std::size_t ListedSize(std::span<const RecordField> fields) {
  std::size_t size = 0;
  for (const RecordField& field : fields) size += field.size;
  return size;
}

// The field list and the conversion must mean records of the same size.
static_assert(ListedSize(kNewLayoutFields) == kNewRecordSize);
static_assert(ListedSize(kOldLayoutFields) == kOldRecordSize);

}  // namespace

std::optional<Layout> LayoutOfSize(std::uint64_t size) {
  if (size >= kNewRecordSize) return Layout::kNew;
  if (size >= kOldRecordSize) return Layout::kOld;
  return std::nullopt;
}

std::size_t RecordSize(Layout layout) {
  return layout == Layout::kNew ? kNewRecordSize : kOldRecordSize;
}

std::string_view LayoutName(Layout layout) {
  return layout == Layout::kNew ? "RA 2.00" : "RA 1.10/1.11";
}

std::span<const RecordField> FieldsOf(Layout layout) {
  if (layout == Layout::kNew) return kNewLayoutFields;
  return kOldLayoutFields;
}

std::size_t LongestName(Layout layout) {
  std::size_t longest = 0;
  for (const RecordField& field : FieldsOf(layout))
    longest = std::max(longest, std::strlen(field.name));
  return longest;
}

bool IsSpare(const RecordField& field) {
  std::string_view name = field.name;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
  return name == "ExtraSpace" || name == "FreeSpace";
}

}  // namespace dropswap::exitinfo
