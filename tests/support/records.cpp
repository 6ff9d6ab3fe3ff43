#include "support/records.h"

#include <algorithm>

#include "dropfile/exit_info.h"
#include "sample_record.h"

namespace dropswap::testing {

Bytes SampleNewRecord(std::uint32_t seed) { return sample::SampleNewRecord(seed); }

Bytes ExpectedOldRecord(const Bytes& new_record) {
  NewStyleExitInfo source;
  std::copy(new_record.begin(), new_record.begin() + kNewRecordSize, source.begin());
  OldStyleExitInfo result{};
  MapNewToOld(source, MakeShortText("DROPSWAP"), result);
  return Bytes(result.begin(), result.end());
}

Bytes ExpectedNewRecord(const Bytes& old_record, const Bytes& saved_copy) {
  OldStyleExitInfo source;
  std::copy(old_record.begin(), old_record.begin() + kOldRecordSize, source.begin());
  NewStyleExitInfo result;
  std::copy(saved_copy.begin(), saved_copy.begin() + kNewRecordSize, result.begin());
  MapOldToNew(source, result);
  return Bytes(result.begin(), result.end());
}

}  // namespace dropswap::testing
