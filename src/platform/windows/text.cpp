// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cstddef>
#include <string>

#include "platform/code_page_437.h"
#include "platform/windows/text.h"

namespace dropswap::platform::windows {

// Written out rather than left to the code page calls, which turn a lone surrogate (a legal
// NTFS name) into U+FFFD and so would name another file: such a unit is carried as the three
// bytes its code point would take (WTF-8), and comes back from them.
std::wstring WideFromUtf8(const char* utf8) {
  std::wstring wide;
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
  while (*bytes != 0) {
    const unsigned lead = *bytes;
    const int trailing = lead < 0x80                   ? 0
                         : lead >= 0xC2 && lead < 0xE0 ? 1
                         : lead >= 0xE0 && lead < 0xF0 ? 2
                         : lead >= 0xF0 && lead < 0xF5 ? 3
                                                       : -1;
    char32_t code = trailing <= 0 ? lead : lead & (0x3Fu >> trailing);
    int taken = 1;
    for (; taken <= trailing && (bytes[taken] & 0xC0) == 0x80; ++taken)
      code = code << 6 | (bytes[taken] & 0x3Fu);
    const bool whole = trailing >= 0 && taken == trailing + 1;
    // The shortest form only, and nothing beyond U+10FFFF.
    const bool shortest = trailing < 2 || (trailing == 2 && code >= 0x800) ||
                          (trailing == 3 && code >= 0x10000 && code <= 0x10FFFF);
    if (!whole || !shortest) {
      wide.push_back(L'\uFFFD');
      bytes += taken;
      continue;
    }
    bytes += taken;
    if (code >= 0x10000) {
      wide.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<wchar_t>(code));
    }
  }
  return wide;
}

std::string Utf8FromWide(const wchar_t* wide) {
  std::string utf8;
  for (; *wide != L'\0'; ++wide) {
    char32_t code = static_cast<char16_t>(*wide);
    // A pair is one character; a surrogate on its own is kept as its own code point.
    if (code >= 0xD800 && code <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(wide[1]) - 0xDC00u);
      ++wide;
    }
    if (code < 0x80) {
      utf8.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | code >> 6));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | code >> 12));
      utf8.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | code >> 18));
      utf8.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return utf8;
}

namespace {

// ASCII is itself; above it the table decides, the glyphs of the control codes and of 0x7F last.
char CodePage437Byte(wchar_t unit) {
  if (unit < 0x80) return static_cast<char>(unit);
  for (std::size_t byte = 0x80; byte < 0x100; ++byte)
    if (kCodePage437ToUnicode[byte] == unit) return static_cast<char>(byte);
  for (std::size_t byte = 0x01; byte < 0x80; ++byte)
    if (kCodePage437ToUnicode[byte] == unit) return static_cast<char>(byte);
  return '?';
}

}  // namespace

std::string CodePage437FromWide(const wchar_t* wide) {
  std::string text;
  for (; *wide != L'\0'; ++wide) {
    // A character outside the basic plane is two units and one character.
    if (*wide >= 0xD800 && *wide <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF) ++wide;
    text.push_back(*wide >= 0xD800 && *wide <= 0xDFFF ? '?' : CodePage437Byte(*wide));
  }
  return text;
}

}  // namespace dropswap::platform::windows
