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
#include "orvane/utils/detections.hpp"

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

bool is_detection_frame(const Value& frame) noexcept {
  if (!frame.is_map()) return false;
  const Map& m = frame.as_map();
  return m.contains("bbox") || m.contains("bounding_box") || m.contains("category");
}

void require_batch_form(const Value& data, bool detection_frames) {
  if (!data.is_map() || data.as_map().empty()) return;
  const Map& m = data.as_map();
  constexpr const char* head =
      "Argument 'data' has incorrect type (expected a list of detections or a dict of frames, got dict): ";
  if (m.contains("category") && m.contains("confidence"))
    type_error(head + utils::shown(data) + " is one detection or classification, not a batch; a frame's detections "
               "go in a list, [detection], and a batch maps each frame key to such a list");
  // Elsewhere each frame that is neither a list nor None is refused by its key.
  if (!detection_frames) return;
  for (const auto& [key, frame] : m)
    if (frame.is_list() || frame.is_null() || is_detection_frame(frame)) return;
  type_error(std::string(head) + "no value of " + utils::shown(data) + " is a frame; a batch maps each frame key to the "
             "frame's list of detections (None for a frame without any)");
}

namespace {

void check_frame(const Value& key, const Value& frame) {
  if (!frame.is_null() && !frame.is_list())
    type_error("frame " + fmt::repr(key) + " of the batch is not a list of detections: got " + frame.type_name() +
               "; a batch maps each frame key to the frame's list of detections (None for a frame without any)");
}

const Value& empty_frame() {
  static const Value kEmpty{List{}};
  return kEmpty;
}

// Frame numbers with their keys' places in the batch, sorted by number (equal numbers keep their
// order): ValueError for two keys that name one frame ("7" and "007").
using Numbered = std::vector<std::pair<std::int64_t, std::size_t>>;
void check_one_key_per_frame(const Map& batch, const Numbered& numbered) {
  for (std::size_t j = 1; j < numbered.size(); ++j)
    if (numbered[j - 1].first == numbered[j].first)
      value_error("frame keys " + fmt::repr(batch.at_index(numbered[j - 1].second).first) + " and " +
                  fmt::repr(batch.at_index(numbered[j].second).first) + " of the batch name one frame, " +
                  std::to_string(numbered[j].first));
}

constexpr auto by_number = [](const auto& a, const auto& b) { return a.first < b.first; };

}  // namespace

Value ordered_batch(const Value& data, bool keep_other) {
  require_batch_form(data, keep_other);
  if (!is_frame_batch(data)) return data;
  const Map& batch = data.as_map();
  Numbered numbered;
  numbered.reserve(batch.size());
  bool numbers = true, has_null = false;
  std::size_t i = 0;
  for (const auto& [key, frame] : batch) {
    if (frame.is_null()) has_null = true;
    else if (!keep_other) check_frame(key, frame);
    // Every key that reads as a frame number names that frame, also among keys that read as none.
    if (const std::optional<std::int64_t> n = read_frame_number(key)) numbered.emplace_back(*n, i);
    else numbers = false;
    ++i;
  }
  const bool reorder = !std::is_sorted(numbered.begin(), numbered.end(), by_number);
  if (reorder) std::stable_sort(numbered.begin(), numbered.end(), by_number);
  check_one_key_per_frame(batch, numbered);
  if (!(numbers && reorder) && !has_null) return data;
  Map out;
  out.reserve(batch.size());
  auto add = [&](const Value& key, const Value& frame) {
    out.append_new(key, frame.is_null() ? empty_frame() : frame);
  };
  if (numbers && reorder) {
    for (const auto& [n, at] : numbered) add(batch.at_index(at).first, batch.at_index(at).second);
  } else {
    for (const auto& [key, frame] : batch) add(key, frame);
  }
  return Value(std::move(out));
}

std::string frame_key_text(const Value& key) {
  if (const std::optional<std::int64_t> n = read_frame_number(key)) return std::to_string(*n);
  return key.is_str() ? key.as_str() : fmt::str(key);
}

Value clip_batch(const Value& data) {
  require_batch_form(data);
  if (!is_frame_batch(data)) return data;
  const Map& batch = data.as_map();
  Numbered numbered;
  numbered.reserve(batch.size());
  bool as_given = true;  // keys already the decimal indices, in order, and no null frame
  std::size_t i = 0;
  for (const auto& [key, frame] : batch) {
    check_frame(key, frame);
    const std::optional<std::int64_t> n = read_frame_number(key);
    if (!n)
      type_error("frame key " + fmt::repr(key) + " of the batch is not a frame number: a clip's batch is keyed by "
                 "each frame's index in the clip (0 or \"0\" for its first frame)");
    if (*n < 0)
      value_error("frame key " + fmt::repr(key) + " of the batch is negative: a clip's batch is keyed by each "
                  "frame's index in the clip (0 or \"0\" for its first frame)");
    if (frame.is_null() || !key.is_str() || key.as_str() != std::to_string(*n) ||
        (!numbered.empty() && numbered.back().first >= *n))
      as_given = false;
    numbered.emplace_back(*n, i++);
  }
  if (as_given) return data;
  std::stable_sort(numbered.begin(), numbered.end(), by_number);
  check_one_key_per_frame(batch, numbered);
  Map out;
  out.reserve(batch.size());
  for (const auto& [n, at] : numbered) {
    const Value& frame = batch.at_index(at).second;
    out.append_new(Value(std::to_string(n)), frame.is_null() ? empty_frame() : frame);
  }
  return Value(std::move(out));
}

std::optional<std::int64_t> clip_start_frame(const Value& stream_info) noexcept {
  const Value* settings = stream_info.is_map() ? stream_info.find("input_settings") : nullptr;
  const Value* start = settings && settings->is_map() ? settings->find("start_frame") : nullptr;
  return start ? read_frame_number(*start) : std::nullopt;
}

double clip_frame_clock(const Value& stream_info, std::int64_t index) {
  const double fps = stream_frame_rate(stream_info);
  if (const std::optional<std::int64_t> start = clip_start_frame(stream_info);
      start && *start <= std::numeric_limits<std::int64_t>::max() - index)
    if (const std::optional<double> t = frame_seconds(*start + index, fps)) return *t;
  return merge_clock(stream_info) + static_cast<double>(index) / fps;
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
