// SPDX-License-Identifier: MIT
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/code_page_437.h"
#include "platform/windows/text.h"

namespace dropswap::platform {

namespace {

// Kept for the whole run: the program holds pointers into them.
std::vector<std::string> text_storage;
std::vector<std::string> name_storage;
std::vector<char*> text_pointers;
std::vector<char*> name_pointers;

}  // namespace

// The C runtime's argv went through the ANSI code page; the wide command line did not.
ProgramArguments ReadProgramArguments(int count, char** values) {
  int wide_count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &wide_count);
  if (wide == nullptr) return ProgramArguments{count, values, values};
  for (int i = 0; i < wide_count; ++i) {
    text_storage.push_back(windows::CodePage437FromWide(wide[i]));
    name_storage.push_back(windows::Utf8FromWide(wide[i]));
  }
  ::LocalFree(wide);
  for (auto& text : text_storage) text_pointers.push_back(text.data());
  for (auto& name : name_storage) name_pointers.push_back(name.data());
  text_pointers.push_back(nullptr);
  name_pointers.push_back(nullptr);
  return ProgramArguments{wide_count, text_pointers.data(), name_pointers.data()};
}

}  // namespace dropswap::platform
