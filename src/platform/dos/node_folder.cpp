// SPDX-License-Identifier: MIT
// The node folder on DOS: no lock on a folder (the shared dot-lock stands for it), no links,
// and the log's name compared with the drop files' by its last component, also as DOS makes
// names canonical.
#include "platform/node_folder.h"
#include "platform/dot_lock.h"

#include <cstdint>
#include <span>

#include "platform/clock.h"
#include "platform/dos/dos.h"
#include "platform/dos/entries.h"

namespace dropswap::platform {

// DOS matches names regardless of case itself: nothing to look up beforehand.
void ExpectNames(std::span<const char* const> /*names*/) {}

namespace native {

namespace {

constexpr std::uint32_t kSecondsPerDay = 86400;

constexpr bool IsLeapYear(std::uint32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Seconds from 1980-01-01 00:00:00, the first moment DOS can date; past 2116 it wraps. A
// month or day of 0 (a file DOS never dated) counts as the first.
constexpr std::uint32_t SecondsSince1980(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                                         std::uint32_t hour, std::uint32_t minute,
                                         std::uint32_t second) {
  constexpr std::uint16_t kDaysBeforeMonth[12] = {0,   31,  59,  90,  120, 151,
                                                  181, 212, 243, 273, 304, 334};
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  if (day < 1) day = 1;
  std::uint32_t days = 0;
  for (std::uint32_t past = 1980; past < year; ++past) days += IsLeapYear(past) ? 366 : 365;
  days += kDaysBeforeMonth[month - 1] + (month > 2 && IsLeapYear(year) ? 1 : 0) + day - 1;
  return days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}
static_assert(SecondsSince1980(1980, 1, 1, 0, 0, 0) == 0);
static_assert(SecondsSince1980(1980, 3, 1, 0, 0, 1) == 60 * kSecondsPerDay + 1);
static_assert(SecondsSince1980(2026, 12, 24, 21, 0, 0) -
                  SecondsSince1980(2026, 12, 24, 20, 59, 0) ==
              60);
static_assert(SecondsSince1980(2027, 1, 1, 0, 0, 0) - SecondsSince1980(2026, 12, 31, 23, 59, 58) ==
              2);

std::uint32_t Now() {
  const LocalClock clock = ReadClock();
  return SecondsSince1980(clock.date.year, clock.date.month, clock.date.day, clock.time.hour,
                          clock.time.minute, clock.time.second);
}

// The packed date (year - 1980, month, day) and time (hours, minutes, seconds / 2) of 57h.
std::uint32_t StampSeconds(dos::FileTime stamp) {
  return SecondsSince1980(1980u + (stamp.date >> 9), (stamp.date >> 5) & 0x0Fu, stamp.date & 0x1Fu,
                          stamp.time >> 11, (stamp.time >> 5) & 0x3Fu, (stamp.time & 0x1Fu) * 2u);
}

}  // namespace

// DOS knows no lock on a folder: the shared code takes the dot-lock.
ErrorNumber TryLockCurrentDirectory() { return kInvalidFunction; }

void AbandonDirectoryLock() {}

// Nothing of a folder lock to let go of: the shared code releases the dot-lock.
void UnlockCurrentDirectory() {}

// DOS has no links: no name reaches another's file.
ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> /*names*/) { return kSuccess; }

namespace {

// What follows the last folder or drive of a path.
const char* LastComponent(const char* path) {
  const char* last = path;
  for (const char* at = path; *at != '\0'; ++at)
    if (*at == '\\' || *at == '/' || *at == ':') last = at + 1;
  return last;
}

bool IsOneOf(const char* component, std::span<const char* const> names) {
  for (const char* candidate : names)
    if (dos::SameText(component, candidate)) return true;
  return false;
}

}  // namespace

ErrorNumber CheckNotAmong(const char* name, std::span<const char* const> names) {
  // Another node's drop file is no log either, whatever folder it is in.
  if (IsOneOf(LastComponent(name), names)) return kAccessDenied;
  // The canonical name is what DOS opens: a name cut to 8.3 (EXITINFO.BBSX) there, and the
  // whole names compared past "..", SUBST and JOIN.
  char canonical[128];
  if (dos::Truename(name, canonical).Failed()) return kSuccess;
  if (IsOneOf(LastComponent(canonical), names)) return kAccessDenied;
  for (const char* other : names) {
    char other_canonical[128];
    if (dos::Truename(other, other_canonical).Failed()) continue;
    if (dos::SameText(canonical, other_canonical)) return kAccessDenied;
  }
  return kSuccess;
}

ErrorNumber FileAgeSeconds(const char* name, std::int32_t* age_seconds) {
  dos::Handle handle = 0;
  if (const ErrorNumber error = dos::Open(name, dos::Access::kRead, &handle); error.Failed())
    return error;
  dos::FileTime stamp{};
  const ErrorNumber error = dos::GetFileTime(handle, &stamp);
  static_cast<void>(dos::Close(handle));
  if (error.Failed()) return error;
  // Both moments are below 2^32 seconds since 1980: their difference, read as signed, is the
  // age, negative for a file dated in the future.
  *age_seconds = static_cast<std::int32_t>(Now() - StampSeconds(stamp));
  return kSuccess;
}

// Two runs at one moment on one machine have different program segments; on machines sharing
// a network drive, the ticks tell them apart as well.
std::uint32_t RunIdentity() {
  return (std::uint32_t{dos::ProgramSegment()} << 16) ^ dos::ReadTicks();
}

}  // namespace native

}  // namespace dropswap::platform

namespace dropswap::platform::native {

// DOS has no owners: whoever may erase a file may replace it.
ErrorNumber CheckReplaceAllowed(const char* /*name*/) { return kSuccess; }

}  // namespace dropswap::platform::native
