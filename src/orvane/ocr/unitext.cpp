#include "orvane/ocr/unitext.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace orv::ocr::uni {

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    uint8_t buf[4];
    int32_t len = 0;
    UBool err = false;
    U8_APPEND(buf, len, 4, static_cast<UChar32>(c), err);
    if (err) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(reinterpret_cast<const char*>(buf), len);
    }
  }
  return out;
}

bool is_space(char32_t c) {
  if (u_charType(c) == U_SPACE_SEPARATOR) return true;
  switch (u_charDirection(c)) {
    case U_WHITE_SPACE_NEUTRAL:
    case U_BLOCK_SEPARATOR:
    case U_SEGMENT_SEPARATOR:
      return true;
    default:
      return false;
  }
}

bool is_printable(char32_t c) {
  if (c == U' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

bool is_alpha(char32_t c) {
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

bool is_decimal(char32_t c) { return u_charType(c) == U_DECIMAL_DIGIT_NUMBER; }

static int numeric_type(char32_t c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE); }

bool is_digit(char32_t c) {
  int t = numeric_type(c);
  return t == U_NT_DECIMAL || t == U_NT_DIGIT;
}

bool is_alnum(char32_t c) { return is_alpha(c) || numeric_type(c) != U_NT_NONE; }

static std::u32string case_map(std::u32string_view text, bool up) {
  bool ascii = true;
  for (char32_t c : text) ascii = ascii && c < 0x80;
  std::u32string out(text);
  if (ascii) {
    for (auto& c : out) {
      if (up && c >= U'a' && c <= U'z') c -= 32;
      if (!up && c >= U'A' && c <= U'Z') c += 32;
    }
    return out;
  }
  auto us = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                          static_cast<int32_t>(text.size()));
  if (up) {
    us.toUpper(icu::Locale::getRoot());
  } else {
    us.toLower(icu::Locale::getRoot());
  }
  out.clear();
  for (int32_t i = 0; i < us.length();) {
    UChar32 c = us.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

std::u32string upper(std::u32string_view text) { return case_map(text, true); }
std::u32string lower(std::u32string_view text) { return case_map(text, false); }

}  // namespace orv::ocr::uni
