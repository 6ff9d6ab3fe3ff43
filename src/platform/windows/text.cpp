// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cstddef>
#include <string>

#include "platform/code_page_437.h"
#include "platform/windows/text.h"

namespace dropswap::platform::windows {

std::wstring WideFromUtf8(const char* utf8) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), length);
  wide.resize(static_cast<std::size_t>(length - 1));
  return wide;
}

std::string Utf8FromWide(const wchar_t* wide) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(length - 1));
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
