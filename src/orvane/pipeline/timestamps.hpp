// The use-case clock: current and start stamps of a call from its stream information.
// Modes: no stream information (null or empty map); video ("input_settings"/"start_frame"
// present and not "na"); stream (otherwise).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orvane/core/value.hpp"

namespace orv::pipeline {

enum class StreamMode { None, Video, Stream };

// Mode of a call; TypeError for stream information that is not a map or null, AttributeError
// for "input_settings" that is not a map.
StreamMode stream_mode(const Value& stream_info);

// Video position: hours (two digits at least), minutes, seconds with one decimal ("00:01:5.5");
// 60 seconds or minutes after rounding carry over, a negative time is 0. The seconds are first
// rounded (half to even) to `digits` decimals, then printed with one.
std::string format_timestamp_for_video(double seconds, int digits = 2);
// Seconds of a frame number at a frame rate; none when the rate gives no usable time (0, NaN, or
// a time of kMaxClockSeconds or more either way, as a rate of 1e-300 gives): such a rate is
// treated as a missing one.
inline constexpr double kMaxClockSeconds = 9.2e18;  // within the range of a 64-bit integer
std::optional<double> frame_seconds(std::int64_t frame, double fps) noexcept;
// format(int(whole), "02d") of an integral real: the exact digits also past the range of a
// 64-bit integer (the host's int() is unbounded), so no out-of-range conversion happens.
std::string whole_number_text(double whole);
// UTC calendar time "%Y:%m:%d %H:%M:%S" (microseconds rounded, then dropped).
std::string format_timestamp_for_stream(double epoch_seconds);
// UTC calendar time "%Y-%m-%d %H:%M:%S UTC".
std::string format_timestamp(double epoch_seconds);
// Wall clock now as "%Y-%m-%d-%H:%M:%S.%f UTC".
std::string precise_now();

// Stream time of a call: "input_settings"/"stream_info"/"stream_time" parsed as UTC
// (" UTC" removed), or the wall clock when it is missing or does not parse.
double stream_time(const Value& stream_info);

// Frame rate of a stream: "input_settings"/"original_fps" when it is a number above 0 that gives
// the call's "start_frame" a usable time (frame_seconds), else 30.
double stream_frame_rate(const Value& stream_info) noexcept;
// Seconds on the stream's own clock at a call: the frame number of "start_frame" over the frame
// rate "original_fps" (30 when absent or not above 0), else the parsed stream time; nullopt when
// the call carries neither (no stream information, a live stream without a stream time).
std::optional<double> stream_clock(const Value& stream_info) noexcept;
// The clock of identity merge windows at a call: the stream's own clock when the call carries one,
// else the wall clock.
double merge_clock(const Value& stream_info);
// Seconds between two readings of a merge clock, either way round (a stream clock starts again
// with another video).
inline double clock_gap(double now, double last) { return now > last ? now - last : last - now; }

// Current stamp: "00:00:00.00"; the video clock of the frame (frame_id when it reads as an
// integer, else "start_frame", else 0; frame rate "original_fps", 30 when absent or 0); in stream
// mode the precise wall clock (precision) or the stream clock of the stream time.
// `video_digits`: the first rounding of the video clock's seconds.
std::string current_timestamp(const Value& stream_info, bool precision = false, const Value& frame_id = Value(),
                              int video_digits = 2);

// Start stamp: "00:00:00" without stream information or in video mode; in stream mode the
// precise wall clock (precision), else the start clock floored to the hour, which is set once
// from the stream time while `tracking_start_time` is null.
std::string start_timestamp(const Value& stream_info, bool precision, Value& tracking_start_time);

// "N/A" while the start clock is null, else format_timestamp of it.
std::string tracking_start_text(const Value& tracking_start_time);

}  // namespace orv::pipeline
