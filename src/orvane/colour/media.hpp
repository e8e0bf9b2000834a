// Media intake shared by the use cases that name the colours of detections in the image or
// video bytes of a call: the video test, image decoding, the frame lookup, the video frame loop
// and the per-detection colour records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "orvane/core/value.hpp"
#include "orvane/framework/records.hpp"

namespace orv::colour::media {

// Checks of a colour-analysis settings record (threshold range, colour count, frame skip, box
// format, smoothing settings), one message per failed check.
void validate_settings(const ConfigRecord& r, List& msgs);

// Fields of a colour-analysis settings record in order: confidence_threshold, top_k_colors,
// frame_skip, the use case's `extra` fields, target_categories, fps, bbox_format,
// index_to_category, alert_config, time_window_minutes, enable_unique_counting and the smoothing
// settings.
std::vector<FieldDef> settings_fields(const Value& target_categories, const Value& index_to_category,
                                      std::vector<FieldDef> extra = {});

// Schema properties of the settings the colour use cases share, confidence_threshold to
// alert_config, with the given defaults of target_categories and index_to_category.
Map settings_schema_properties(const Value& default_targets, const Value& default_index);
// The object schema over `properties` (confidence_threshold and top_k_colors required, no others).
Value settings_schema(Map properties);
// Default settings: category, usecase, then confidence_threshold to alert_config.
Map default_settings(const std::string& category, const std::string& usecase, const Value& targets,
                     const Value& index_to_category);

// True when the first 50 bytes carry a video container signature: an ISO base-media "ftyp" box
// with a video brand (still-image brands such as "heic", "mif1", "avif" are not video), a RIFF
// container of the "AVI " form, or an EBML header.
bool is_video_bytes(const std::string& bytes);

// Width and height an image's header declares, read without decoding: PNG, JPEG, BMP, WebP,
// TIFF (the first image), Netpbm, PFM, Sun raster, Radiance HDR and JPEG 2000. None for other
// bytes or a header cut short.
struct ImageSize {
  std::uint64_t width, height;
};
std::optional<ImageSize> declared_image_size(std::string_view bytes);
// Most pixels an image may declare: ORVANE_MAX_IMAGE_PIXELS when it holds a positive integer,
// else kDefaultMaxImagePixels.
inline constexpr std::uint64_t kDefaultMaxImagePixels = 100'000'000;
std::uint64_t max_image_pixels();
// ValueError "Image too large: W x H pixels, more than the limit of N pixels
// (ORVANE_MAX_IMAGE_PIXELS)" for an image declaring more pixels than the limit.
void check_image_size(std::string_view bytes);

// The largest frame size a video clip declares, read without decoding: the main header, the
// video streams' formats and every Motion JPEG frame of AVI; the track headers and the video
// sample entries of MP4 and MOV; the video settings of each Matroska or WebM track. None when
// nothing is declared.
std::optional<ImageSize> declared_video_size(std::string_view bytes);
// The same for an open file of `size` bytes, read where the headers lie; OSError when the file
// holds fewer bytes than that (truncated while it is read).
std::optional<ImageSize> declared_video_size(int fd, std::uint64_t size);
// A capture of the video file at `path`, opened with the host's other threads free. Its frame
// size (declared_video_size of the file, then what the capture reports) is checked first:
// ValueError "Video frame too large: W x H pixels, more than the limit of N pixels
// (ORVANE_MAX_IMAGE_PIXELS)". The capture may not be open; the caller says so in its own words.
// A FIFO is first read whole into a temporary file, which the capture reads in its place (a look
// for signals every 50 ms at most while the FIFO waits for its writer). An interrupt pending after
// any backend's attempt is raised (HostInterrupt) and no further backend is tried.
cv::VideoCapture open_video(const std::string& path);
// The capture's next frame, read with the host's other threads free; false at the end. An
// interrupt pending after the read is raised.
bool read_frame(cv::VideoCapture& cap, cv::Mat& frame);

// The image in the bytes, in RGB order, its declared size checked first; RuntimeError "Failed to
// decode image from bytes".
cv::Mat decode_image_rgb(const std::string& bytes);

// Detections of one frame: a frame-keyed map's entry (an empty list when absent, a stored null
// as it is; TypeError for another kind), a list itself, anything else an empty list.
// TypeError when the key is not a string.
Value frame_detections(const Value& data, const Value& frame_key);

// Edges of a box on an image of the given size: left and top raised to 0, right and bottom
// lowered to the image's width and height (right and bottom may still lie below 0). The layout
// is `bbox_format`; "auto" takes the corners for a box holding "xmin", else the width-and-height
// form for one holding "x" (for any other box with `auto_xywh`), else none. None for a layout
// that cannot be read; KeyError for a key of the layout that the box lacks. TypeError for a box
// that is not a dict or a format that is not a string.
struct BoxEdges {
  std::int64_t left, top, right, bottom;
};
std::optional<BoxEdges> box_edges(const cv::Mat& image, const Value& bbox, const Value& bbox_format,
                                  bool auto_xywh = false);

// Whether a detection's confidence (missing: passes) reaches the threshold; a null threshold
// gates nothing. TypeError when either is not a number.
bool passes_threshold(const Value* confidence, const Value& threshold);

// Part of an RGB image for one box (`bbox_format` as configured); empty when nothing is left.
using CropFn = std::function<cv::Mat(const cv::Mat& rgb, const Value& bbox, const Value& bbox_format)>;

// One colour record per detection of a frame that passes the confidence threshold (a missing
// confidence passes; a null threshold gates nothing), has a box and gives a non-empty crop:
// {"frame_id", "timestamp" (2 decimals), "category", "confidence" (3 decimals), "main_color",
// "major_colors", box_key: the box, "detection_id" ("id", else "det_<records so far>"),
// "track_id"}.
void analyse_detections(const List& detections, const cv::Mat& rgb, const std::string& frame_key, double time,
                        const Value& config, const CropFn& crop, const char* box_key, List& out);

// Colour records of a still image: frame "0" of the detections, at time 0.
List analyse_image(const Value& data, const std::string& bytes, const Value& config, const CropFn& crop,
                   const char* box_key);

// Colour records of a video written to a temporary file that is always removed: every
// `frame_skip`-th frame (0 or less: every frame) that has detections, timed by the configured
// `fps` or the clip's own rate (0 falls back to 30). RuntimeError "Failed to open video file".
List analyse_video(const Value& data, const std::string& bytes, const Value& config, const CropFn& crop,
                   const char* box_key);

}  // namespace orv::colour::media
