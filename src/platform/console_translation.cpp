// SPDX-License-Identifier: MIT
#include "platform/console_translation.h"

#include <cstddef>

namespace dropswap::platform {

namespace {

constexpr char kEscape = '\x1b';
constexpr char16_t kReplacement = 0xFFFD;

// ANSI foreground codes back to PC colour numbers, whose bits are those of the Console API.
constexpr std::uint8_t kPcColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AddText(char16_t unit, std::vector<ConsoleRequest>* requests) {
  if (requests->empty() || requests->back().kind != ConsoleRequest::Kind::kText)
    requests->push_back(ConsoleRequest{});
  requests->back().text.push_back(unit);
}

// The numbers of a control sequence's parameters; an empty one is 0.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> numbers(1, 0);
  for (const char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9' && numbers.back() < 10000) {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

void AddSequence(std::string_view parameters, char final, std::vector<ConsoleRequest>* requests) {
  const std::vector<int> numbers = Parameters(parameters);
  ConsoleRequest request;
  switch (final) {
    case 'm':
      for (const int number : numbers) {
        if (number == 0) {
          request.kind = ConsoleRequest::Kind::kRestore;
        } else if (number >= 30 && number <= 37) {
          request.kind = ConsoleRequest::Kind::kForeground;
          request.colour = kPcColourOfAnsi[number - 30];
        } else if (number >= 90 && number <= 97) {
          request.kind = ConsoleRequest::Kind::kForeground;
          request.colour = static_cast<std::uint8_t>(kPcColourOfAnsi[number - 90] + 8);
        } else {
          continue;
        }
        requests->push_back(request);
      }
      return;
    case 'J':
      if (numbers[0] != 2) return;
      request.kind = ConsoleRequest::Kind::kClear;
      requests->push_back(request);
      return;
    case 'H':
      request.kind = ConsoleRequest::Kind::kMoveCursor;
      request.row = numbers[0] < 1 ? 1 : numbers[0];
      request.column = numbers.size() < 2 || numbers[1] < 1 ? 1 : numbers[1];
      requests->push_back(request);
      return;
    default:
      return;
  }
}

// The length of the sequence at the start of `bytes`, 0 when it is cut off.
std::size_t SequenceLength(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  if (bytes[1] != '[') return 2;
  for (std::size_t at = 2; at < bytes.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    if (c >= 0x40 && c <= 0x7E) return at + 1;
  }
  return 0;
}

std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// One character at the start of `bytes`: its length, or 0 when it is cut off.
std::size_t AddCharacter(std::string_view bytes, std::vector<ConsoleRequest>* requests) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = Utf8Length(lead);
  if (length == 0) {
    AddText(kReplacement, requests);
    return 1;
  }
  if (length == 1) {
    AddText(static_cast<char16_t>(lead), requests);
    return 1;
  }
  if (bytes.size() < length) return 0;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) {
      AddText(kReplacement, requests);
      return i;
    }
    code = (code << 6) | (next & 0x3F);
  }
  if (code < 0x10000) {
    AddText(static_cast<char16_t>(code), requests);
  } else {
    code -= 0x10000;
    AddText(static_cast<char16_t>(0xD800 + (code >> 10)), requests);
    AddText(static_cast<char16_t>(0xDC00 + (code & 0x3FF)), requests);
  }
  return length;
}

}  // namespace

void TranslateConsoleOutput(std::string_view bytes, std::string* carry,
                            std::vector<ConsoleRequest>* requests) {
  std::string joined = *carry;
  joined.append(bytes);
  carry->clear();
  std::string_view left = joined;
  while (!left.empty()) {
    std::size_t used;
    if (left[0] == kEscape) {
      used = SequenceLength(left);
      if (used >= 3) AddSequence(left.substr(2, used - 3), left[used - 1], requests);
    } else {
      used = AddCharacter(left, requests);
    }
    if (used == 0) {
      carry->assign(left);
      return;
    }
    left.remove_prefix(used);
  }
}

std::string WithCarriageReturns(std::string_view bytes) {
  std::string text;
  char previous = '\0';
  for (const char c : bytes) {
    if (c == '\n' && previous != '\r') text.push_back('\r');
    text.push_back(c);
    previous = c;
  }
  return text;
}

}  // namespace dropswap::platform
