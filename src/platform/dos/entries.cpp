// SPDX-License-Identifier: MIT
#include "platform/dos/entries.h"

#include "platform/dos/dos.h"

namespace dropswap::platform::dos {

// Answers questions about DOS names: whether an entry exists, whether its attributes forbid
// writing, and whether two names are the same text. FindEntry counts a missing file as success
// with an empty Entry, and RefuseUnwritable builds on that, so a name not yet in use passes. Other
// errors, such as a missing path, are handed back unchanged.
ErrorNumber FindEntry(const char* name, Entry* entry) {
  std::uint16_t attributes = 0;
  const ErrorNumber error = GetAttributes(name, &attributes);
  if (error == kFileNotFound) {
    *entry = Entry{};
    return kSuccess;
  }
  if (error.Failed()) return error;
  *entry = Entry{true, attributes};
  return kSuccess;
}

ErrorNumber RefuseUnwritable(const char* name) {
  Entry entry;
  if (const ErrorNumber error = FindEntry(name, &entry); error.Failed()) return error;
  if (entry.exists && (entry.attributes & (kReadOnly | kDirectory | kVolumeLabel)) != 0)
    return kAccessDenied;
  return kSuccess;
}

namespace {

char UpperCase(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

}  // namespace

// Only a to z are folded; other bytes must match exactly.
bool SameText(const char* first, const char* second) {
  for (;; ++first, ++second) {
    if (UpperCase(*first) != UpperCase(*second)) return false;
    if (*first == '\0') return true;
  }
}

}  // namespace dropswap::platform::dos
