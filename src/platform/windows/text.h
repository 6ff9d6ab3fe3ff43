// SPDX-License-Identifier: MIT
// Text conversions of the Windows layer: names are UTF-8 above the layer, UTF-16 below it.
#pragma once

#include <string>

namespace dropswap::platform::windows {

/// UTF-16 for the wide calls; bytes that are neither UTF-8 nor a lone surrogate's three bytes
/// become U+FFFD.
std::wstring WideFromUtf8(const char* utf8);

/// UTF-8, a lone surrogate as its own code point's three bytes (WTF-8), so that every name
/// comes back from WideFromUtf8 as it was.
std::string Utf8FromWide(const wchar_t* wide);

/// The code page 437 byte of each character; '?' where code page 437 has none.
std::string CodePage437FromWide(const wchar_t* wide);

}  // namespace dropswap::platform::windows
