// SPDX-License-Identifier: MIT
// The few C library functions the fault runner's command line needs, for its DOS build only:
// the shipped DOS program calls none of them. Decimal numbers, "%d" and "%s" are all it uses.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace {

bool IsDigit(char character) { return character >= '0' && character <= '9'; }

// A decimal number at `*at`, its sign included; false when no digit stands there.
bool TakeNumber(const char** at, long* value) {
  const char* text = *at;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (!IsDigit(*text)) return false;
  unsigned long magnitude = 0;
  while (IsDigit(*text)) magnitude = magnitude * 10 + static_cast<unsigned long>(*text++ - '0');
  *value = negative ? -static_cast<long>(magnitude) : static_cast<long>(magnitude);
  *at = text;
  return true;
}

// Standard error is handle 2: the screen, unless the runner's caller moved it.
void WriteStandardError(const char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    std::uint16_t written = 0;
    const auto part = static_cast<std::uint16_t>(count - done < 0x8000 ? count - done : 0x8000);
    std::uint16_t ax = 0x4000;
    std::uint16_t bx = 2;
    std::uint16_t cx = part;
    const char* dx = bytes + done;
    bool carry = false;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory");
    written = ax;
    if (carry || written == 0) return;
    done += written;
  }
}

}  // namespace

extern "C" {

FILE* stderr = nullptr;

int strcmp(const char* first, const char* second) {
  while (*first != '\0' && *first == *second) {
    ++first;
    ++second;
  }
  return static_cast<unsigned char>(*first) - static_cast<unsigned char>(*second);
}

unsigned long strtoul(const char* text, char** end, int /*base*/) {
  long value = 0;
  const char* at = text;
  if (!TakeNumber(&at, &value)) at = text;
  if (end != nullptr) *end = const_cast<char*>(at);
  return static_cast<unsigned long>(value);
}

long strtol(const char* text, char** end, int base) {
  return static_cast<long>(strtoul(text, end, base));
}

int sscanf(const char* text, const char* format, ...) {
  va_list values;
  va_start(values, format);
  int assigned = 0;
  for (; *format != '\0'; ++format) {
    if (format[0] == '%' && format[1] == 'd') {
      long value = 0;
      if (!TakeNumber(&text, &value)) break;
      *va_arg(values, int*) = static_cast<int>(value);
      ++assigned;
      ++format;
    } else if (*text == *format) {
      ++text;
    } else {
      break;
    }
  }
  va_end(values);
  return assigned;
}

int fprintf(FILE* /*stream*/, const char* format, ...) {
  va_list values;
  va_start(values, format);
  for (const char* at = format; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's') {
      const char* text = va_arg(values, const char*);
      WriteStandardError(text, std::strlen(text));
      ++at;
    } else {
      WriteStandardError(at, 1);
    }
  }
  va_end(values);
  return 0;
}

}  // extern "C"
