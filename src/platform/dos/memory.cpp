// SPDX-License-Identifier: MIT
// What the compiler calls for copies, fills and comparisons, and strlen for the standard headers.
// In assembly, so that the compiler cannot turn a loop back into a call to the function itself.
#include <cstddef>

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t count) {
  void* to = destination;
  asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(count) : : "memory");
  return destination;
}

void* memmove(void* destination, const void* source, std::size_t count) {
  if (destination <= source || count == 0) return memcpy(destination, source, count);
  // Overlapping with the source below: copy from the last byte down.
  void* to = static_cast<char*>(destination) + count - 1;
  const void* from = static_cast<const char*>(source) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
  return destination;
}

void* memset(void* destination, int value, std::size_t count) {
  void* to = destination;
  asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
  return destination;
}

int memcmp(const void* first, const void* second, std::size_t count) {
  if (count == 0) return 0;
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  // Stops past the first pair that differs, or past the last pair.
  asm volatile("repe cmpsb" : "+S"(a), "+D"(b), "+c"(count) : : "memory", "cc");
  return a[-1] - b[-1];
}

std::size_t strlen(const char* text) {
  const char* at = text;
  std::size_t left = 0xFFFF;
  asm volatile("repne scasb" : "+D"(at), "+c"(left) : "a"(0) : "memory", "cc");
  return static_cast<std::size_t>(at - text) - 1;
}

}  // extern "C"
