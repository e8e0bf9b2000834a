// Plate reading: the member description and configuration record, construction and resets,
// reading plates in images and videos, and the call. Texts and reports are in tagreader_reports.cpp.
#include "orvane/usecases/tagreader.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "orvane/colour/media.hpp"
#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/core/release.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/raw_ids.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/usecases/tagreader_detail.hpp"
#include "orvane/utils/detections.hpp"
#include "orvane/utils/filters.hpp"
#include "orvane/utils/labelkit.hpp"

namespace orv::usecases {

namespace {

constexpr const char* kModule = "orvane_analytics.post_processing.usecases.tagreader";
constexpr const char* kConfig = "LicensePlateMonitorConfig";

const family::Description& plate_description() {
  static const family::Description d = [] {
    family::Description x;
    x.class_name = "LicensePlateMonitorUseCase";
    x.module = kModule;
    x.key = x.case_type = "license_plate_monitor";
    x.category = x.registry_category = "license_plate_monitor";
    x.case_version = "1.3";
    x.config_name = kConfig;
    x.instance_targets = List{kPlate};
    x.category_display = Value::map({{kPlate, "License Plate"}});
    x.keep_raw_ids = false;
    x.keep_current_frame_ids = false;
    x.carry_masks = true;
    x.counting = family::Counting::Validated;
    x.trend = family::TrendOutcomes::Two;
    x.trend_lookback = 900;
    x.trend_threshold = 0.6;
    x.null_frame_incident = "current_frame";
    x.texts.tracker_init = "Initialized AdvancedTracker";
    return x;
  }();
  return d;
}

// ---------------------------------------------------------------- configuration record

// a < x, a <= x, a > x for a field compared with an integer literal, as the host compares; NaN
// fails the range either way.
bool less(const Value& a, double x, bool or_equal, const char* op) {
  if (!a.is_numeric()) no_order(op, a, "int");
  return or_equal ? !(a.as_real() > x) : !(a.as_real() >= x);
}
bool greater(const Value& a, double x, const char* op) {
  if (!a.is_numeric()) no_order(op, a, "int");
  return !(a.as_real() <= x);
}

bool define_records() {
  auto fd = [](std::string name, Value v) { return FieldDef{std::move(name), std::move(v), nullptr, ""}; };
  Map itc;
  itc.set(Value(0), Value(kPlate));
  define_record({kConfig, "BaseConfig", kModule, "Configuration for licence-plate monitoring.",
                 {fd("enable_smoothing", true), fd("smoothing_algorithm", "observability"),
                  fd("smoothing_window_size", 20), fd("smoothing_cooldown_frames", 5),
                  fd("smoothing_confidence_range_factor", 0.5), fd("confidence_threshold", 0.6),
                  fd("frame_skip", 1), fd("fps", Value()), fd("bbox_format", "auto"),
                  fd("usecase_categories", List{kPlate}), fd("target_categories", List{kPlate}),
                  FieldDef{"alert_config", Value(), nullptr, "AlertConfig"}, fd("index_to_category", Value(itc)),
                  fd("language", List{"en", "ar"}), fd("country", "qatar")},
                 [](const ConfigRecord& r, List& msgs) {
                   const Value& ct = r.get("confidence_threshold");
                   if (less(ct, 0, false, "<") || greater(ct, 1, ">"))
                     msgs.push_back(Value("confidence_threshold must be between 0 and 1"));
                   if (less(r.get("frame_skip"), 0, true, "<=")) msgs.push_back(Value("frame_skip must be positive"));
                   const Value& bf = r.get("bbox_format");
                   const bool known = bf.is_str() && (bf.as_str() == "auto" || bf.as_str() == "xmin_ymin_xmax_ymax" ||
                                                      bf.as_str() == "x_y_width_height");
                   if (!known)
                     msgs.push_back(Value("bbox_format must be one of: auto, xmin_ymin_xmax_ymax, x_y_width_height"));
                   if (less(r.get("smoothing_window_size"), 0, true, "<="))
                     msgs.push_back(Value("smoothing_window_size must be positive"));
                   if (less(r.get("smoothing_cooldown_frames"), 0, false, "<"))
                     msgs.push_back(Value("smoothing_cooldown_frames cannot be negative"));
                   if (less(r.get("smoothing_confidence_range_factor"), 0, true, "<="))
                     msgs.push_back(Value("smoothing_confidence_range_factor must be positive"));
                 }});
  config_manager::register_usecase("license_plate_monitor", kConfig);
  return true;
}
const bool records_defined = define_records();

// ---------------------------------------------------------------- small helpers

// Sum of two numbers, int when both are ints.
Value add(const Value& a, const Value& b) {
  if (!a.is_numeric() || !b.is_numeric())
    type_error(std::string("unsupported operand type(s) for +: '") + a.type_name() + "' and '" + b.type_name() + "'");
  if (!a.is_real() && !b.is_real()) return Value(a.as_int() + b.as_int());
  return Value(a.as_real() + b.as_real());
}

const Value& box_field(const Map& box, const char* name) {
  const Value* v = box.find(name);
  if (!v) key_error(Value(name));
  return *v;
}
const Value& box_field(const Map&&, const char*) = delete;

// Image brands of the "ftyp" box: still images in a video-like container.
bool image_brand(std::string_view brand) {
  static constexpr std::string_view kImage[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm",
                                                "hevs", "mif1", "mif2", "msf1", "avif", "avis"};
  return std::find(std::begin(kImage), std::end(kImage), brand) != std::end(kImage);
}

// A temporary file holding the clip; removed when this goes out of scope, and also when
// writing it fails part way (the member is built first, so its destructor runs then too).
class TempClip {
 public:
  explicit TempClip(const std::string& bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane_plate_XXXXXX.mp4").string();
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) os_error("could not create a temporary file for the video");
    file_.path = pattern;
    if (const int e = fmt::write_all_unlocked(fd, bytes)) {
      ::close(fd);
      write_failed(e);
    }
    if (::close(fd) != 0) write_failed(errno);
  }
  TempClip(const TempClip&) = delete;
  TempClip& operator=(const TempClip&) = delete;
  const std::string& path() const { return file_.path; }

 private:
  [[noreturn]] static void write_failed(int e) {
    os_error(std::string("could not write the temporary video file: ") + std::strerror(e));
  }
  struct Removed {
    std::string path;
    ~Removed() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  };
  Removed file_;
};

// Why a crop gave no plate text: nothing read, or each text read and what it failed (the
// post-processor's confidence threshold of 0.3, or the plate format).
std::string why_unread(const List& texts, const List& confidences, const cv::Mat& crop, const std::string& format) {
  if (texts.empty())
    return "nothing read in the " + std::to_string(crop.cols) + "x" + std::to_string(crop.rows) + " crop";
  std::string out;
  for (std::size_t i = 0; i < texts.size() && i < confidences.size(); ++i) {
    const Value& c = confidences[i];
    const Value shown = c.is_real() ? Value(fmt::round_half_even(c.real_unchecked(), 3)) : c;
    out += (i ? "; read " : "read ") + fmt::repr(texts[i]) + " (confidence " + fmt::str(shown) + "), ";
    const bool below = c.is_numeric() && !utils::meets_threshold(c.as_real(), 0.3);
    out += below ? "below the reading threshold 0.3" : "which fails " + format;
  }
  return out;
}

const Value& config_field(const Value& config, const char* name) {
  const ConfigRecord* r = record_of(config);
  if (!r) attribute_error(std::string("'") + config.type_name() + "' object has no attribute '" + name + "'");
  return r->get(name);
}
const Value& config_field(const Value&&, const char*) = delete;

}  // namespace

ORV_USE_CASE_CLASS(LicensePlateMonitorUseCase, "LicensePlateMonitorUseCase", kModule);

// ---------------------------------------------------------------- construction and resets

LicensePlateMonitorUseCase::LicensePlateMonitorUseCase()
    : family::FamilyUseCase(plate_description()),
      image_preprocessor(std::make_shared<ocr::ImagePreprocessor>()),
      text_postprocessor(std::make_shared<ocr::TextPostprocessor>()) {
  own(text_postprocessor);
  takes_given<&LicensePlateMonitorUseCase::ocr_extractor>("EasyOCRExtractor");
}

void LicensePlateMonitorUseCase::reset_tracker() {
  if (!tracker) return;
  HelperInUse in_use(*this, *tracker, "AdvancedTracker", "reset()");
  tracker->reset();
  handles.clear();
  logger.info("AdvancedTracker reset for new tracking session");
}

void LicensePlateMonitorUseCase::reset_plate_tracking() {
  LicensePlateStream fresh;
  plates = std::move(fresh.plates);
  glyphs = std::move(fresh.glyphs);
  total_frame_counter = 0;
  logger.info("Plate tracking state reset");
}

void LicensePlateMonitorUseCase::reset_all_tracking() {
  reset_tracker();
  reset_plate_tracking();
  logger.info("All plate tracking state reset");
}

void LicensePlateMonitorUseCase::reset_stream() {
  FamilyUseCase::reset_stream();
  static_cast<LicensePlateStream&>(*this) = LicensePlateStream();
}

// ---------------------------------------------------------------- media

bool LicensePlateMonitorUseCase::is_video_bytes(const Value& media_bytes) {
  if (!media_bytes.is_bytes())
    type_error(std::string("a bytes-like object is required, not '") + media_bytes.type_name() + "'");
  const std::string& b = media_bytes.as_bytes();
  static const std::string kSigs[] = {std::string("\x00\x00\x00\x20" "ftypmp4", 11),
                                      std::string("\x00\x00\x00\x18" "ftypmp4", 11), "RIFF",
                                      "\x1A\x45\xDF\xA3", "ftyp"};
  const std::size_t window = std::min<std::size_t>(b.size(), 50);
  const std::string_view head(b.data(), window);
  for (const std::string& sig : kSigs) {
    for (std::size_t p = head.find(sig); p != std::string_view::npos; p = head.find(sig, p + 1)) {
      // A RIFF container is a clip only in its AVI form; an "ftyp" box only with a video brand.
      if (sig == "RIFF") {
        if (p + 12 <= b.size() && b.compare(p + 8, 4, "AVI ") == 0) return true;
        continue;
      }
      if (sig == "ftyp") {
        if (p + 8 <= b.size() && !image_brand(std::string_view(b).substr(p + 4, 4))) return true;
        continue;
      }
      return true;
    }
  }
  return false;
}

Value LicensePlateMonitorUseCase::get_frame_detections(const Value& data, const Value& frame_key) {
  pipeline::require_str(frame_key, "frame_key");
  if (data.is_map()) {
    const Value* v = data.find(frame_key);
    if (!v) return Value(List{});
    if (!v->is_list() && !v->is_null())
      type_error("detections of frame " + frame_key.as_str() + " must be a list, got " + v->type_name());
    return *v;
  }
  if (data.is_list()) return data;
  return Value(List{});
}

cv::Mat LicensePlateMonitorUseCase::crop_bbox(const cv::Mat& image, const Value& bbox, const Value& bbox_format) {
  if (!bbox.is_map()) pipeline::bad_argument("bbox", "dict", bbox);
  pipeline::require_str(bbox_format, "bbox_format");
  const int h = image.rows, w = image.cols;
  const Map& box = bbox.as_map();
  std::string form = bbox_format.as_str();
  if (form == "auto") form = box.contains("xmin") ? "xmin_ymin_xmax_ymax" : box.contains("x") ? "x_y_width_height" : "";
  std::int64_t left, top, right, bottom;
  if (form == "xmin_ymin_xmax_ymax") {
    left = std::max<std::int64_t>(ocr::host_int(box_field(box, "xmin")), 0);
    top = std::max<std::int64_t>(ocr::host_int(box_field(box, "ymin")), 0);
    right = std::min<std::int64_t>(ocr::host_int(box_field(box, "xmax")), w);
    bottom = std::min<std::int64_t>(ocr::host_int(box_field(box, "ymax")), h);
  } else if (form == "x_y_width_height") {
    const Value& x = box_field(box, "x");
    const Value& y = box_field(box, "y");
    left = std::max<std::int64_t>(ocr::host_int(x), 0);
    top = std::max<std::int64_t>(ocr::host_int(y), 0);
    right = std::min<std::int64_t>(ocr::host_int(add(x, box_field(box, "width"))), w);
    bottom = std::min<std::int64_t>(ocr::host_int(add(y, box_field(box, "height"))), h);
  } else {
    return cv::Mat(0, 0, image.type());
  }
  if (right <= left || bottom <= top) return cv::Mat(0, 0, image.type());
  return image(cv::Range(static_cast<int>(top), static_cast<int>(bottom)),
               cv::Range(static_cast<int>(left), static_cast<int>(right)));
}

void LicensePlateMonitorUseCase::read_frame(const cv::Mat& rgb, const Value& detections, const std::string& frame_key,
                                            const Value& timestamp, const Value& config, List& records) {
  if (!detections.is_list()) type_error(std::string("'") + detections.type_name() + "' object is not iterable");
  const Value& threshold = config_field(config, "confidence_threshold");
  const Value& bbox_format = config_field(config, "bbox_format");
  const Value& country = config_field(config, "country");
  for (const Value& det : detections.as_list()) {
    check_interrupts_now();  // a crop is read per detection
    const Map& m = det_map(det);
    const Value* conf = m.find("confidence");
    // Without a threshold every crop is read, as the confidence filter of the call reads all.
    if (!colour::media::passes_threshold(conf, threshold)) continue;
    const Value* b = m.find("bounding_box");
    if (!b) b = m.find("bbox");
    if (!non_empty(b)) continue;
    cv::Mat crop = crop_bbox(rgb, *b, bbox_format);
    if (crop.total() == 0) continue;

    if (!image_preprocessor) attribute_error("'NoneType' object has no attribute 'preprocess'");
    if (!ocr_extractor) attribute_error("'NoneType' object has no attribute 'extract'");
    if (!text_postprocessor) attribute_error("'NoneType' object has no attribute 'postprocess'");
    ocr::Image prepared = image_preprocessor->preprocess(crop, true);
    ocr::ExtractArgs args;
    args.detail = 1;
    args.paragraph = false;
    // The words on one line of a plate are one text however far apart (a seal between them):
    // no gap inside the crop is wider than the crop.
    args.width_ths = Value(static_cast<double>(crop.cols));
    Value reads;
    {
      HelperInUse in_use(*this, *ocr_extractor, "EasyOCRExtractor", "extract()");
      reads = ocr_extractor->extract(prepared, args);
    }
    if (!reads.is_sequence()) type_error(std::string("'") + reads.type_name() + "' object is not iterable");
    List texts, confidences;
    for (const Value& r : reads.as_list()) {
      if (!r.is_map()) type_error(std::string("'") + r.type_name() + "' object is not subscriptable");
      const Value* t = r.find("text");
      if (!t) key_error(Value("text"));
      const Value* c = r.find("confidence");
      if (!c) key_error(Value("confidence"));
      texts.push_back(*t);
      confidences.push_back(*c);
    }
    std::optional<std::string> region;
    if (!country.is_null()) {
      pipeline::require_str(country, "region");
      region = country.as_str();
    }
    Value plate_text;
    {
      HelperInUse in_use(*this, *text_postprocessor, "TextPostprocessor", "postprocess()");
      for (const auto& entry : text_postprocessor->postprocess(texts, confidences, std::string("license_plate"),
                                                                Value(0.3), true, region))
        if (entry.valid) {
          plate_text = entry.text;
          break;
        }
    }
    const Value* id = m.find("id");
    const Value detection_id = id ? *id : Value("det_" + std::to_string(records.size()));
    if (plate_text.is_null())
      ORV_DEBUG(logger, "No plate text for detection " + fmt::str(detection_id) + " in frame " + frame_key + ": " +
                            why_unread(texts, confidences, crop, text_postprocessor->plate_format(region)));

    Value confidence(0.0);
    if (conf) {
      if (conf->is_real()) confidence = Value(fmt::round_half_even(conf->real_unchecked(), 3));
      else if (conf->is_int()) confidence = *conf;
      else if (conf->is_bool()) confidence = Value(conf->as_int());
      else type_error(std::string("type ") + conf->type_name() + " doesn't define __round__ method");
    }
    Map rec;
    rec.set("frame_id", frame_key);
    rec.set("timestamp", timestamp);
    rec.set("category", m.get("category", Value(kPlate)));
    rec.set("confidence", confidence);
    rec.set("plate_text", plate_text);
    rec.set("bbox", *b);
    rec.set("detection_id", detection_id);
    rec.set("track_id", m.get("track_id"));
    records.push_back(Value(std::move(rec)));
  }
}

List LicensePlateMonitorUseCase::analyze_ocr_in_media(const Value& data, const Value& media_bytes,
                                                      const Value& config) {
  return is_video_bytes(media_bytes) ? analyze_ocr_in_video(data, media_bytes, config)
                                     : analyze_ocr_in_image(data, media_bytes, config);
}

List LicensePlateMonitorUseCase::analyze_ocr_in_image(const Value& data, const Value& image_bytes,
                                                      const Value& config) {
  if (!image_bytes.is_bytes())
    type_error(std::string("a bytes-like object is required, not '") + image_bytes.type_name() + "'");
  const cv::Mat rgb = colour::media::decode_image_rgb(image_bytes.as_bytes());
  List records;
  const Value dets = get_frame_detections(data, Value("0"));
  read_frame(rgb, dets, "0", Value(0.0), config, records);
  return records;
}

List LicensePlateMonitorUseCase::analyze_ocr_in_video(const Value& data, const Value& video_bytes,
                                                      const Value& config) {
  if (!video_bytes.is_bytes())
    type_error(std::string("a bytes-like object is required, not '") + video_bytes.type_name() + "'");
  TempClip clip(video_bytes.as_bytes());
  cv::VideoCapture cap = colour::media::open_video(clip.path());
  if (!cap.isOpened()) runtime_error("Failed to open video file");

  const Value& fps_field = config_field(config, "fps");
  double fps;
  if (fps_field.truthy()) {
    if (!fps_field.is_numeric())
      type_error(std::string("unsupported operand type(s) for /: 'int' and '") + fps_field.type_name() + "'");
    fps = fps_field.as_real();
  } else {
    fps = cap.get(cv::CAP_PROP_FPS);
  }
  // A clip without a frame rate is taken at 30 frames a second; a step of 0 or less reads every frame.
  if (fps == 0.0 || !std::isfinite(fps)) fps = 30.0;
  const Value& skip_field = config_field(config, "frame_skip");
  if (!skip_field.is_numeric())
    type_error(std::string("unsupported operand type(s) for %: 'int' and '") + skip_field.type_name() + "'");
  // A step past the range of an integer (or NaN) reads the first frame only.
  const double step = skip_field.is_real() ? std::floor(skip_field.real_unchecked()) : 0.0;
  std::int64_t skip = !skip_field.is_real() ? skip_field.as_int()
                      : step < 9.2e18       ? static_cast<std::int64_t>(std::max(step, 0.0))
                                            : INT64_MAX;
  if (skip <= 0) skip = 1;

  List records;
  cv::Mat frame, rgb;
  for (std::int64_t index = 0; colour::media::read_frame(cap, frame); ++index) {
    if (index % skip != 0) continue;
    const std::string key = std::to_string(index);
    const Value ts(fmt::round_half_even(static_cast<double>(index) / fps, 2));
    const Value dets = get_frame_detections(data, Value(key));
    if (!dets.truthy()) continue;
    cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
    read_frame(rgb, dets, key, ts, config, records);
  }
  cap.release();
  return records;
}

// ---------------------------------------------------------------- the call

void LicensePlateMonitorUseCase::require_track_ids(const Value& detections) {
  auto frame = [](const List& items) {
    for (const Value& d : items)
      if (d.is_map())
        if (const Value* id = d.find("track_id"); id && !id->is_null()) pipeline::require_id(*id);
  };
  if (detections.is_list()) {
    frame(detections.as_list());
  } else if (detections.is_map()) {
    for (const auto& [key, items] : detections.as_map())
      if (items.is_list()) frame(items.as_list());
  }
}

ResultPtr LicensePlateMonitorUseCase::input_refused(const std::exception& e, const Value& context) {
  const Value ctx = context.is_null() ? Value(std::make_shared<ProcessingContext>()) : context;
  logger.error(std::string("License plate monitoring failed: ") + e.what(), true);
  if (ProcessingContext* c = context_of(ctx)) c->mark_completed();
  return create_error_result(e.what(), error_kind(e), name, category, ctx);
}

ResultPtr LicensePlateMonitorUseCase::process(const Value& data, const Value& config, const Value& context,
                                              const Value& stream_info) {
  return process_media(data, config, Value(), context, stream_info);
}

ResultPtr LicensePlateMonitorUseCase::process_media(const Value& data, const Value& config, const Value& input_bytes,
                                                    const Value& context, const Value& stream_info) {
  if (!input_bytes.is_null() && !input_bytes.is_bytes()) pipeline::bad_argument("input_bytes", "bytes", input_bytes);
  pipeline::require_map_or_null(stream_info, "stream_info");
  const ConfigRecord* rec = record_of(config);
  if (!rec || !rec->is_a(kConfig))
    return create_error_result("Invalid configuration type for license plate monitoring", "ProcessingError", name,
                               category, context);
  Value ctx_value = context;
  if (ctx_value.is_null()) ctx_value = Value(std::make_shared<ProcessingContext>());
  if (input_bytes.is_null() || input_bytes.as_bytes().empty())
    return create_error_result("input_bytes (video/image) is required for license plate monitoring",
                               "ProcessingError", name, category, ctx_value);
  try {
    ProcessingContext* ctx = context_of(ctx_value);
    if (!ctx)
      attribute_error(std::string("'") + ctx_value.type_name() + "' object has no attribute 'input_format'");
    require_usable(*rec);
    if (!ocr_extractor)
      ocr_extractor = own(std::make_shared<ocr::EasyOCRExtractor>(rec->get("language"), Value(ocr::gpu_available()),
                                                                  Value(), Value(true), Value(true), Value(true),
                                                                  Value(false)));
    utils::check_detections(data);
    require_track_ids(data);  // before any step
    const Value threshold = rec->get("confidence_threshold");
    const std::string format(utils::match_results_structure(data));
    ctx->input_format = Value(format);
    ctx->confidence_threshold = threshold;
    logger.info("Processing license plate monitoring with format: " + format);

    Value processed = utils::filter_by_confidence(data, threshold);
    ReleaseOnInterrupt hand_over_processed(processed);  // what an interrupt cuts off is freed apart
    ORV_DEBUG(logger, "Applied confidence filtering with threshold " + fmt::str(threshold));
    const Value itc = rec->get("index_to_category");
    if (itc.truthy()) {
      processed = utils::apply_category_mapping(processed, itc);
      ORV_DEBUG(logger, "Applied category mapping");
    }
    if (!processed.is_list()) pipeline::bad_argument("data", "list", processed);
    processed = Value(category_filter(processed.as_list(), config));
    ORV_DEBUG(logger, "Applied category filtering");
    List raw_copies = processed.as_list();
    ReleaseOnInterrupt hand_over_copies(raw_copies);

    if (rec->get("enable_smoothing").truthy()) {
      if (!smoothing_tracker) {
        auto cfg = std::make_shared<utils::BBoxSmoothingConfig>(utils::BBoxSmoothingConfig::for_use_case(
            rec->get("smoothing_algorithm"), rec->get("smoothing_window_size"),
            rec->get("smoothing_cooldown_frames"), threshold, rec->get("smoothing_confidence_range_factor")));
        smoothing_tracker = own(std::make_shared<utils::BBoxSmoothingTracker>(cfg));
      }
      HelperInUse in_use(*this, *smoothing_tracker, "BBoxSmoothingTracker", "bbox_smoothing()");
      processed = utils::bbox_smoothing(processed, *smoothing_tracker->config, smoothing_tracker.get());
    }

    List working = processed.as_list();
    ReleaseOnInterrupt hand_over_working(working);
    // The tracker's handle of each detection's track: the reads of one of its tracks are one track,
    // before it is confirmed and whatever id the identity merge gives it.
    sightings.clear();
    if (threshold.is_numeric()) {
      const std::int64_t frames = tracker ? tracker->frame_count() : 0;
      track(working, config);
      if (tracker && tracker->frame_count() == frames + 1)
        handles.step(*tracker, working.size(), sightings, pipeline::clip_start_frame(stream_info));
    } else {
      logger.warning(std::string("AdvancedTracker failed: float() argument must be a string or a real number, not '") +
                     threshold.type_name() + "'");
    }
    update_tracking_state(working, pipeline::merge_clock(stream_info));
    working = attach_masks(std::move(working), raw_copies);

    List ocr_records = analyze_ocr_in_media(Value(working), input_bytes, config);
    ReleaseOnInterrupt hand_over_records(ocr_records);
    Value detections = update_detections_with_ocr(Value(std::move(working)), Value(ocr_records));
    ReleaseOnInterrupt hand_over_detections(detections);
    read_plate_texts(detections, true, sightings);
    ++total_frame_counter;

    const Value frame_number = family::frame_number_of(stream_info);
    Value counting_summary = count_plate_categories(detections);
    counting_summary.mut_map().set("total_counts", get_total_plate_counts());
    const Value alerts(check_alerts(counting_summary, frame_number, config));
    const List incidents = generate_incidents(counting_summary, alerts, config, frame_number, stream_info);
    const List tracking = generate_plate_tracking_stats(counting_summary, alerts, config, frame_number, stream_info);
    const List summary = generate_plate_summary(counting_summary, Value(incidents), Value(tracking), Value(List{}),
                                                alerts);

    auto first = [](const List& l) { return l.empty() ? Value(Map{}) : l.front(); };
    const Value key(frame_number.is_null() ? std::string("None") : fmt::str(frame_number));
    Value agg = create_agg_summary(key, first(incidents), first(tracking), Value(Map{}), alerts, first(summary));
    ctx->mark_completed();
    Map out;
    out.set("agg_summary", std::move(agg));
    return create_result(Value(std::move(out)), name, category, ctx_value);
  } catch (const std::exception& e) {
    const std::string message = e.what();
    logger.error("License plate monitoring failed: " + message, true);
    if (ProcessingContext* c = context_of(ctx_value)) c->mark_completed();
    return create_error_result(message, error_kind(e), name, category, ctx_value);
  }
}

}  // namespace orv::usecases
