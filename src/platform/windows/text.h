// SPDX-License-Identifier: MIT
// Text conversions of the Windows layer: names are UTF-8 above the layer, UTF-16 below it.
#pragma once

#include <string>

namespace dropswap::platform::windows {

/// UTF-16 for the wide calls; bytes that are not UTF-8 become U+FFFD.
std::wstring WideFromUtf8(const char* utf8);

std::string Utf8FromWide(const wchar_t* wide);

/// The code page 437 byte of each character; '?' where code page 437 has none.
std::string CodePage437FromWide(const wchar_t* wide);

}  // namespace dropswap::platform::windows
