// Frame numbers: read once per call; a value that is not an integer is "no frame number".
// Frame-keyed batches: a stretch of video, taken in the order of its frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/core/value.hpp"

namespace orv::pipeline {

// Integer of a decimal text: ASCII digits after an optional sign, with ASCII white space around
// them (" 0", "007", "+7"); no other text ("1_0", other scripts' digits) reads as one.
std::optional<std::int64_t> parse_int_text(std::string_view text) noexcept;
// Frame number of a value: an int, an integral real or a decimal integer text; else nullopt
// (booleans, null, "na", other text, fractions).
std::optional<std::int64_t> read_frame_number(const Value& v) noexcept;
// Text form of a frame value inside identifiers: text unchanged, other values as the host writes them.
std::string frame_text(const Value& v);

// Whether model output is a frame-keyed batch: a non-empty map from frame key to the frame's
// detections, other than a classification map (one holding "category" and "confidence").
bool is_frame_batch(const Value& data) noexcept;
// A batch frame that is one detection, for the use cases that read such frames: a map holding
// "bbox", "bounding_box" or "category".
bool is_detection_frame(const Value& frame) noexcept;
// Model output of a use case that takes batches: a map is a batch, from frame key to frame. One
// detection or classification passed as a map (it holds "category" and "confidence") is a
// TypeError naming `data`, and so, with `detection_frames` (frames that are one detection map are
// read, others ignored), is a non-empty map of which no value is a frame (a list, None or a
// one-detection map): such a call would measure nothing.
void require_batch_form(const Value& data, bool detection_frames = false);
// A batch as its frames are processed: ordered by frame number when every key reads as one, in
// map order otherwise; a null frame is an empty list.
// A frame that is neither a list nor null is a TypeError naming its key, or, with `keep_other`,
// left as it is for the use case to read (a one-detection map is then a frame too). A map that is
// no batch fails as require_batch_form says. Two keys that read as one frame number ("7" and
// "007") are a ValueError naming both. Data that is not a batch, and a batch already so, is
// returned as it is (shared).
Value ordered_batch(const Value& data, bool keep_other = false);
// Text naming a batch frame by its key: the decimal frame number of a key that reads as one
// (7, "7", "007" and " 7" all give "7"), else the key's text.
std::string frame_key_text(const Value& key);

// A clip's batch: its keys are the frames' indices in the clip. Keyed by the decimal index ("0"
// for the clip's first frame), in index order, a null frame an empty list. TypeError naming a key
// that is no frame number and a frame that is neither a list nor null, and for a map that is no
// batch (require_batch_form); ValueError for a negative index and for two keys of one frame ("1"
// and "01"). Data that is not a batch is returned as it is.
Value clip_batch(const Value& data);
// The stream frame at which a call's clip starts: its "start_frame" when that reads as a frame
// number, else none.
std::optional<std::int64_t> clip_start_frame(const Value& stream_info) noexcept;
// Seconds on the stream's clock of frame `index` of the call's clip: frame start + index on the
// stream's frame rate when the clip's start frame is known, else the call's own clock (a live
// stream's time, else the wall clock) plus index frames.
double clip_frame_clock(const Value& stream_info, std::int64_t index);
// Seconds on the stream's clock of a batch frame: the frame number of its key on the stream's
// frame rate, unless the call's own clock is a live stream's time (that time is every frame's);
// the call's merge clock for a key that is no frame number.
double batch_frame_clock(const Value& stream_info, const Value& key);

}  // namespace orv::pipeline
