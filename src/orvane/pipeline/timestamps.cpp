#include "orvane/pipeline/timestamps.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"

namespace orv::pipeline {

namespace {

[[noreturn]] void no_get(const Value& v) {
  attribute_error(std::string("'") + v.type_name() + "' object has no attribute 'get'");
}

// "input_settings" of a map, an empty map when absent.
const Value& input_settings(const Value& stream_info) {
  const Value* s = stream_info.find("input_settings");
  if (!s) return empty_map_value();
  if (!s->is_map()) no_get(*s);
  return *s;
}

bool is_na(const Value& v) { return v.is_str() && v.as_str() == "na"; }

// Seconds of a frame at a rate, the rate of 30 standing in for one that gives no usable time.
double frame_time(std::int64_t frame, double fps) {
  if (auto t = frame_seconds(frame, fps)) return *t;
  return static_cast<double>(frame) / 30.0;
}

double video_time(const Value& settings, const Value& frame_id) {
  std::optional<std::int64_t> frame;
  if (frame_id.is_str() && !frame_id.as_str().empty()) frame = parse_int_text(frame_id.as_str());
  if (!frame)
    if (const Value* start = settings.find("start_frame")) frame = read_frame_number(*start);
  double fps = 30.0;
  if (const Value* f = settings.find("original_fps")) {
    if (!f->is_numeric())
      type_error(std::string("unsupported operand type(s) for /: 'int' and '") + f->type_name() + "'");
    fps = f->as_real();
  }
  if (!frame) return 0.0;
  return frame_time(*frame, fps);
}

}  // namespace

StreamMode stream_mode(const Value& stream_info) {
  require_map_or_null(stream_info, "stream_info");
  if (stream_info.is_null() || stream_info.as_map().empty()) return StreamMode::None;
  const Value& settings = input_settings(stream_info);
  const Value* sf = settings.find("start_frame");
  return sf && !is_na(*sf) ? StreamMode::Video : StreamMode::Stream;
}

namespace {
// The host's format(n, "02d") for n >= 0.
void append_two_digits(std::string& out, std::int64_t n) {
  if (n < 10) out += '0';
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

// Seconds rounded as the host's round(x, digits), for 0 <= x < 60. The rounded product x * 10^digits
// is within a few units of 1e-9 of the exact one: away from a tie it rounds the same way, and the
// quotient is the double nearest to the rounded decimal. Near a tie the exact rounding decides.
double round_seconds(double x, int digits) {
  static constexpr double kScale[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};
  if (digits >= 0 && digits <= 6) {
    const double y = x * kScale[digits];
    const double below = std::floor(y);
    if (std::fabs(y - below - 0.5) > 1e-6) return (y - below < 0.5 ? below : below + 1.0) / kScale[digits];
  }
  return fmt::round_half_even(x, digits);
}

// format(s, ".1f") for 0 <= s <= 60 (the same argument as round_seconds for the tenths; a sign or
// a near tie is left to the exact conversion).
std::string tenths_text(double s) {
  const double z = s * 10.0;
  const double below = std::floor(z);
  char buf[32];
  if (!std::signbit(s) && std::fabs(z - below - 0.5) > 1e-6) {
    const auto m = static_cast<std::int64_t>(z - below < 0.5 ? below : below + 1.0);
    std::string text(buf, std::to_chars(buf, buf + sizeof buf, m / 10).ptr);
    text += '.';
    text += static_cast<char>('0' + m % 10);
    return text;
  }
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, s, std::chars_format::fixed, 1).ptr);
}

std::string video_clock_text(double t, int digits) {
  if (t < 0) t = 0.0;
  double hours = std::floor(t / 3600.0);
  double r = std::fmod(t, 3600.0);
  std::int64_t minutes = static_cast<std::int64_t>(std::floor(r / 60.0));
  std::string sec = tenths_text(round_seconds(std::fmod(t, 60.0), digits));
  if (sec == "60.0") {
    sec = "0.0";
    ++minutes;
  }
  if (minutes >= 60) {
    minutes -= 60;
    hours += 1.0;
  }
  std::string out = whole_number_text(hours);
  out += ':';
  append_two_digits(out, minutes);
  out += ':';
  return out += sec;
}
}  // namespace

std::optional<double> frame_seconds(std::int64_t frame, double fps) noexcept {
  if (fps == 0.0 || std::isnan(fps)) return std::nullopt;
  const double t = static_cast<double>(frame) / fps;
  if (!(std::fabs(t) < kMaxClockSeconds)) return std::nullopt;
  return t;
}

std::string whole_number_text(double whole) {
  char buf[400];
  if (std::fabs(whole) < 9.2e18) {
    const auto n = static_cast<std::int64_t>(whole);
    std::string out = n >= 0 && n < 10 ? "0" : "";
    return out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
  }
  // Past the range of a fixed integer: the exact digits of the real, as the host's int() gives.
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, whole, std::chars_format::fixed, 0).ptr);
}

std::string format_timestamp_for_video(double t, int digits) {
  if (!std::isfinite(t)) value_error("cannot convert float " + fmt::real_repr(t) + " to integer");
  // One frame's reports ask for the same clock several times: the last text is kept (keyed by
  // the bits of t, so 0.0 and -0.0 stay apart).
  thread_local std::uint64_t last_bits = 0;
  thread_local int last_digits = 0;
  thread_local std::string last_text;
  const auto bits = std::bit_cast<std::uint64_t>(t);
  if (!last_text.empty() && bits == last_bits && digits == last_digits) return last_text;
  last_text = video_clock_text(t, digits);
  last_bits = bits;
  last_digits = digits;
  return last_text;
}

std::string format_timestamp_for_stream(double t) { return fmt::strftime(t, "%Y:%m:%d %H:%M:%S"); }

std::string format_timestamp(double t) { return fmt::strftime(t, "%Y-%m-%d %H:%M:%S UTC"); }

std::string precise_now() { return fmt::strftime(clock::now(), "%Y-%m-%d-%H:%M:%S.%f UTC"); }

namespace {
// The parsed "stream_time" of a call's stream information, if it has one.
std::optional<double> parsed_stream_time(const Value& stream_info) {
  const Value& settings = input_settings(stream_info);
  Value inner = Value(Map{});
  if (const Value* si = settings.find("stream_info")) {
    if (!si->is_map()) no_get(*si);
    inner = *si;
  }
  Value text = inner.get("stream_time", Value(""));
  if (!text.truthy() || !text.is_str()) return std::nullopt;
  try {
    std::string s = text.as_str();
    for (std::size_t p; (p = s.find(" UTC")) != std::string::npos;) s.erase(p, 4);
    return fmt::epoch_from_utc(fmt::strptime(s, "%Y-%m-%d-%H:%M:%S.%f"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
}  // namespace

double stream_time(const Value& stream_info) {
  if (auto t = parsed_stream_time(stream_info)) return *t;
  return clock::now();
}

double stream_frame_rate(const Value& stream_info) noexcept {
  if (!stream_info.is_map()) return 30.0;
  const Value* settings = stream_info.find("input_settings");
  if (!settings || !settings->is_map()) return 30.0;
  const Value* f = settings->find("original_fps");
  if (!f || !f->is_numeric() || !(f->as_real() > 0.0)) return 30.0;
  // A rate that puts the call's frame past any clock (1e-300) is no rate.
  if (const Value* start = settings->find("start_frame"))
    if (auto frame = read_frame_number(*start); frame && !frame_seconds(*frame, f->as_real())) return 30.0;
  return f->as_real();
}

std::optional<double> stream_clock(const Value& stream_info) noexcept {
  if (!stream_info.is_map()) return std::nullopt;
  const Value* settings = stream_info.find("input_settings");
  if (!settings || !settings->is_map()) return std::nullopt;
  if (const Value* start = settings->find("start_frame"))
    if (auto frame = read_frame_number(*start)) return static_cast<double>(*frame) / stream_frame_rate(stream_info);
  try {
    return parsed_stream_time(stream_info);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

double merge_clock(const Value& stream_info) {
  if (auto t = stream_clock(stream_info)) return *t;
  return clock::now();
}

std::string current_timestamp(const Value& stream_info, bool precision, const Value& frame_id, int video_digits) {
  require_str_or_null(frame_id, "frame_id");
  switch (stream_mode(stream_info)) {
    case StreamMode::None:
      return "00:00:00.00";
    case StreamMode::Video:
      return format_timestamp_for_video(video_time(input_settings(stream_info), frame_id), video_digits);
    case StreamMode::Stream:
      break;
  }
  if (precision) return precise_now();
  return format_timestamp_for_stream(stream_time(stream_info));
}

std::string start_timestamp(const Value& stream_info, bool precision, Value& tracking_start_time) {
  StreamMode mode = stream_mode(stream_info);
  if (mode != StreamMode::Stream) return "00:00:00";
  if (precision) return precise_now();
  if (tracking_start_time.is_null()) tracking_start_time = Value(stream_time(stream_info));
  fmt::DateTime t = fmt::utc_from_epoch(tracking_start_time.as_real());
  t.minute = t.second = t.microsecond = 0;
  return fmt::strftime(t, "%Y:%m:%d %H:%M:%S");
}

std::string tracking_start_text(const Value& tracking_start_time) {
  if (tracking_start_time.is_null()) return "N/A";
  return format_timestamp(tracking_start_time.as_real());
}

}  // namespace orv::pipeline
