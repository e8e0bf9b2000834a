// Code-point text helpers with the host's character classes (Unicode database via ICU).
#pragma once

#include <string>
#include <string_view>

namespace orv::ocr::uni {

// UTF-8 <-> code points (malformed bytes read as U+FFFD).
std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view text);

bool is_space(char32_t c);      // str.isspace: category Zs or bidi class WS, B, S
bool is_printable(char32_t c);  // str.isprintable
bool is_alpha(char32_t c);      // Lu, Ll, Lt, Lm, Lo
bool is_decimal(char32_t c);    // general category Nd (the pattern class \d)
bool is_digit(char32_t c);      // Numeric_Type Decimal or Digit
bool is_alnum(char32_t c);      // letter or Numeric_Type Decimal, Digit, Numeric
inline bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Full case mappings (one character may become several).
std::u32string upper(std::u32string_view text);
std::u32string lower(std::u32string_view text);

}  // namespace orv::ocr::uni
