#include "orvane/pipeline/frames.hpp"

#include <cctype>
#include <cmath>
#include <limits>

#include "orvane/core/hostfmt.hpp"

namespace orv::pipeline {

std::optional<std::int64_t> parse_int_text(std::string_view s) noexcept {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  if (b == e) return std::nullopt;
  bool neg = false;
  if (s[b] == '+' || s[b] == '-') {
    neg = s[b] == '-';
    ++b;
  }
  if (b == e) return std::nullopt;
  // Accumulate as a negative number so that the smallest int64 fits.
  std::int64_t v = 0;
  constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  for (std::size_t i = b; i < e; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    int d = s[i] - '0';
    if (v < (lo + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!neg) {
    if (v == lo) return std::nullopt;
    v = -v;
  }
  return v;
}

std::optional<std::int64_t> read_frame_number(const Value& v) noexcept {
  if (v.is_int()) return v.int_unchecked();
  if (v.is_real()) {
    double d = v.real_unchecked();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (v.is_str()) return parse_int_text(v.as_str());
  return std::nullopt;
}

std::string frame_text(const Value& v) { return fmt::str(v); }

}  // namespace orv::pipeline
