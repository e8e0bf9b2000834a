// The events form of the family: its clock (top-level "video_timestamp" and "stream_time",
// "stream_type" decides video) and the texts of events, insights and summary.
#pragma once

#include <string>

#include "orvane/core/value.hpp"

namespace orv::family {

// "00:00:00.00" without stream information; the first eight characters of "video_timestamp"
// for a video file; else the stream clock of "stream_time" (the wall clock when it is missing
// or unreadable).
std::string events_current_timestamp(const Value& stream_info);
// "00:00:00" without stream information, for a video chunk or a video file; else the start
// clock floored to the hour, fixed once from "stream_time" while `start` is null.
std::string events_start_timestamp(const Value& stream_info, Value& start);
// Hours "02d", minutes "02d", seconds "06.2f"; 60 seconds or minutes carry over and a negative
// time is 0.
std::string events_video_clock(double seconds);

// The top-level clock: the events clock with precise stamps. A precise current stamp of a live
// stream is the wall clock ("%Y-%m-%d-%H:%M:%S.%f UTC"), and so is its precise start stamp (the
// start clock is neither read nor set); video inputs and absent stream information read as in
// the plain form. Only "stream_type" decides video.
std::string toplevel_current_timestamp(const Value& stream_info, bool precision);
std::string toplevel_start_timestamp(const Value& stream_info, bool precision, Value& start);

}  // namespace orv::family
