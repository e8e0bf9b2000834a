#include "orvane/pipeline/frames.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/timestamps.hpp"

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

bool is_frame_batch(const Value& data) noexcept {
  if (!data.is_map()) return false;
  const Map& m = data.as_map();
  return !m.empty() && !(m.contains("category") && m.contains("confidence"));
}

Value ordered_batch(const Value& data) {
  if (!is_frame_batch(data)) return data;
  const Map& batch = data.as_map();
  std::vector<std::pair<std::int64_t, std::size_t>> numbered;
  numbered.reserve(batch.size());
  bool numbers = true, has_null = false;
  std::size_t i = 0;
  for (const auto& [key, frame] : batch) {
    if (frame.is_null()) {
      has_null = true;
    } else if (!frame.is_list()) {
      type_error("frame " + fmt::repr(key) + " of the batch is not a list of detections: got " + frame.type_name() +
                 "; a batch maps each frame key to the frame's list of detections (None for a frame without any)");
    }
    const std::optional<std::int64_t> n = numbers ? read_frame_number(key) : std::nullopt;
    if (!n) numbers = false;
    else numbered.emplace_back(*n, i);
    ++i;
  }
  const auto by_number = [](const auto& a, const auto& b) { return a.first < b.first; };
  const bool reorder = numbers && !std::is_sorted(numbered.begin(), numbered.end(), by_number);
  if (!reorder && !has_null) return data;
  if (reorder) std::stable_sort(numbered.begin(), numbered.end(), by_number);
  Map out;
  out.reserve(batch.size());
  static const Value kEmpty{List{}};
  auto add = [&](const Value& key, const Value& frame) { out.append_new(key, frame.is_null() ? kEmpty : frame); };
  if (reorder) {
    for (const auto& [n, at] : numbered) add(batch.at_index(at).first, batch.at_index(at).second);
  } else {
    for (const auto& [key, frame] : batch) add(key, frame);
  }
  return Value(std::move(out));
}

double batch_frame_clock(const Value& stream_info, const Value& key) {
  const Value* settings = stream_info.is_map() ? stream_info.find("input_settings") : nullptr;
  if (settings && !settings->is_map()) settings = nullptr;
  const Value* start = settings ? settings->find("start_frame") : nullptr;
  const bool frame_clock = start && read_frame_number(*start);
  if (!frame_clock)
    if (const std::optional<double> call = stream_clock(stream_info)) return *call;
  if (const std::optional<std::int64_t> n = read_frame_number(key)) {
    double fps = 30.0;
    if (const Value* f = settings ? settings->find("original_fps") : nullptr; f && f->is_numeric() && f->as_real() > 0.0)
      fps = f->as_real();
    if (const std::optional<double> t = frame_seconds(*n, fps)) return *t;
    return static_cast<double>(*n) / 30.0;
  }
  return merge_clock(stream_info);
}

}  // namespace orv::pipeline
