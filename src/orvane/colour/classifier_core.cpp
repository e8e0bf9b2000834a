#include "orvane/colour/classifier_core.hpp"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "orvane/colour/common.hpp"
#include "orvane/colour/media.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/timestamps.hpp"

namespace orv::colour {

bool named_corners(const Map& box, const std::array<const char*, 4>& names, Corners& out) {
  if (!box.contains(names[0])) return false;
  for (std::size_t i = 0; i < 4; ++i) out[i] = host_int(box.at(names[i]));
  return true;
}

cv::Mat crop_box(const cv::Mat& image, const Value& bbox, Corners (*other_forms)(const Value& bbox, const Map& box)) {
  if (!bbox.is_map()) bad_argument("bbox", "dict", bbox);
  const Map& m = bbox.as_map();
  Corners c{};
  if (!named_corners(m, {"xmin", "ymin", "xmax", "ymax"}, c)) c = other_forms(bbox, m);
  const std::int64_t x1 = std::max<std::int64_t>(0, c[0]);
  const std::int64_t y1 = std::max<std::int64_t>(0, c[1]);
  const std::int64_t x2 = std::min<std::int64_t>(image.cols, c[2]);
  const std::int64_t y2 = std::min<std::int64_t>(image.rows, c[3]);
  if (x2 <= x1 || y2 <= y1) return cv::Mat();
  return image(cv::Range(static_cast<int>(y1), static_cast<int>(y2)),
               cv::Range(static_cast<int>(x1), static_cast<int>(x2)));
}

std::string minutes_text(double seconds, std::string (*seconds_part)(double rest)) {
  if (!std::isfinite(seconds)) value_error("cannot convert float NaN or infinity to integer");
  return pipeline::whole_number_text(std::floor(seconds / 60.0)) + ":" + seconds_part(std::fmod(seconds, 60.0));
}

std::int64_t category_total(const Map& colours) {
  std::int64_t total = 0;
  for (const auto& [colour, entries] : colours) total += static_cast<std::int64_t>(entries.size());
  return total;
}

void add_count(Map& counts, const Value& key, std::int64_t n) {
  Value& c = counts[key];
  c = Value((c.is_null() ? 0 : c.as_int()) + n);
}

VideoClassifierCore::VideoClassifierCore(const ClassifierParts& parts, std::int64_t top_k_colors,
                                         double min_confidence)
    : top_k_(top_k_colors), min_conf_(min_confidence), parts_(&parts), lg_(parts.logger_name) {}

void VideoClassifierCore::reset() {
  detailed_ = List();
  summary_ = Map();
}

bool VideoClassifierCore::read_detection(const Map& d, const cv::Mat& rgb, Detection& out) const {
  if (const Value* c = d.find("confidence")) out.confidence = *c;
  if (less_than_real(out.confidence, min_conf_)) return false;
  if (const Value* b = d.find("bounding_box")) out.box = *b;
  else if (const Value* b2 = d.find("bbox")) out.box = *b2;
  if (const Value* c = d.find("category")) out.category = *c;
  else if (const Value* c2 = d.find("class")) out.category = *c2;
  if (const Value* t = d.find("track_id")) out.track = *t;
  else if (const Value* t2 = d.find("id")) out.track = *t2;
  if (out.box.is_null()) return false;
  out.crop = parts_->crop_bbox(rgb, out.box);
  return true;
}

void VideoClassifierCore::update_summary_data(const Value& entry) {
  if (!entry.is_map()) bad_argument("detection_entry", "dict", entry);
  const Map& e = entry.as_map();
  const Value& category = e.at("category");
  const Value& colour = e.at("main_color");
  Map occ;
  for (const char* key : parts_->occurrence_keys) occ.set(key, e.at(key));
  Value& colours = summary_[Value(category_text(category))];
  if (colours.is_null()) colours = Value(Map());
  Value& list = colours.mut_map()[colour.hashable() ? colour : Value(fmt::str(colour))];
  if (list.is_null()) list = Value(List());
  list.mut_list().push_back(Value(std::move(occ)));
}

void VideoClassifierCore::process_frame_detections(const cv::Mat& rgb_frame, const Value& detections,
                                                   const std::string& frame_id, double timestamp) {
  if (!detections.is_list()) bad_argument("detections", "list", detections);
  const List dets = detections.as_list();
  for (const Value& det : dets) {
    check_interrupts_now();  // a crop is read per detection
    Detection d;
    if (!take_detection(det, rgb_frame, frame_id, d)) continue;
    if (d.crop.empty()) {
      lg_.warning("Empty crop for bbox: " + fmt::str(d.box) + " in frame " + frame_id);
      continue;
    }
    CropColours colours = colours_of(d.crop);
    Map rec;
    rec.set("frame_id", Value(frame_id));
    rec.set("timestamp", Value(fmt::round_half_even(timestamp, 2)));
    rec.set("timestamp_formatted", Value(parts_->format_timestamp(timestamp)));
    rec.set("track_id", d.track);
    rec.set("category", d.category);
    rec.set("confidence", round_value(d.confidence, 3));
    rec.set("bbox", d.box);
    rec.set("major_colors", std::move(colours.major_colors));
    rec.set("main_color", Value(std::move(colours.main_color)));
    rec.set("color_confidence", Value(colours.color_confidence));
    Value record(std::move(rec));
    detailed_.push_back(record);
    update_summary_data(record);
  }
}

double VideoClassifierCore::process_video_frames(const std::string& video_path, const Value& predictions,
                                                 std::optional<double> fps) {
  if (!predictions.is_map()) bad_argument("predictions", "dict", predictions);
  fmt::check_path(video_path);
  cv::VideoCapture cap = media::open_video(video_path);
  if (!cap.isOpened()) value_error("Could not open video file: " + fmt::path_str(video_path));
  const double rate = usable_fps(fps ? *fps : cap.get(cv::CAP_PROP_FPS));
  // The count a broken clip declares may lie past the range of an integer.
  const double count_declared = std::trunc(cap.get(cv::CAP_PROP_FRAME_COUNT));
  const std::string total =
      std::isfinite(count_declared) ? fmt::format(count_declared, ".0f") : fmt::num(count_declared);
  lg_.info("Processing video: " + total + " frames at " + fmt::num(rate) + " FPS");
  const Map& preds = predictions.as_map();
  std::int64_t count = 0;
  cv::Mat frame, rgb;
  while (media::read_frame(cap, frame)) {
    const std::string key = std::to_string(count);
    const double t = static_cast<double>(count) / rate;
    cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
    if (const Value* dets = preds.find(std::string_view(key))) process_frame_detections(rgb, *dets, key, t);
    ++count;
    if (count % 100 == 0)
      lg_.info("Processed " + std::to_string(count) + "/" + total + " frames");
  }
  cap.release();
  lg_.info("Completed processing " + std::to_string(count) + " frames");
  return rate;
}

void VideoClassifierCore::write_document(const std::string& path, const Value& doc, const char* what) const {
  write_report(path, parts_->text_for_unwritable ? json_safe(doc) : doc);
  lg_.info(std::string(what) + " saved to " + path);
}

void VideoClassifierCore::save_detailed_results(const std::string& output_path) const {
  write_document(output_path, detailed_document(), "Detailed results");
}

std::pair<std::string, std::string> VideoClassifierCore::process_video_with_predictions(
    const std::string& video_bytes, const Value& predictions, const std::string& output_dir,
    std::optional<double> fps) {
  if (!predictions.is_map()) bad_argument("predictions", "dict", predictions);
  make_dirs(output_dir);
  return with_temp_video(video_bytes, [&](const std::string& path) {
    const double rate = process_video_frames(path, predictions, fps);
    std::string detailed = join_path(output_dir, "detailed_color_results.json");
    save_detailed_results(detailed);
    std::string summary = join_path(output_dir, "color_summary_report.json");
    write_summary(summary, fps, rate);
    lg_.info("Processing complete. Results saved to " + output_dir);
    return std::make_pair(detailed, summary);
  });
}

}  // namespace orv::colour
