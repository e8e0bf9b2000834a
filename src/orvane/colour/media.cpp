#include "orvane/colour/media.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "orvane/colour/common.hpp"
#include "orvane/colour/tintkit.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/utils/box.hpp"

namespace orv::colour::media {

namespace {

const Map& as_detection(const Value& d) {
  if (!d.is_map()) attribute_error(std::string("'") + d.type_name() + "' object has no attribute 'get'");
  return d.as_map();
}
const Map& as_detection(const Value&&) = delete;

bool below(const Value& v, double x) { return v.is_numeric() && v.as_real() < x; }
bool at_most(const Value& v, double x) { return v.is_numeric() && v.as_real() <= x; }

}  // namespace

void validate_settings(const ConfigRecord& r, List& msgs) {
  const Value& t = r.get("confidence_threshold");
  if (below(t, 0.0) || (t.is_numeric() && t.as_real() > 1.0))
    msgs.push_back(Value("confidence_threshold must be between 0 and 1"));
  if (at_most(r.get("top_k_colors"), 0)) msgs.push_back(Value("top_k_colors must be positive"));
  if (at_most(r.get("frame_skip"), 0)) msgs.push_back(Value("frame_skip must be positive"));
  const Value& f = r.get("bbox_format");
  if (!f.is_str() || (f.as_str() != "auto" && f.as_str() != "xmin_ymin_xmax_ymax" && f.as_str() != "x_y_width_height"))
    msgs.push_back(Value("bbox_format must be one of: auto, xmin_ymin_xmax_ymax, x_y_width_height"));
  if (at_most(r.get("smoothing_window_size"), 0)) msgs.push_back(Value("smoothing_window_size must be positive"));
  if (below(r.get("smoothing_cooldown_frames"), 0))
    msgs.push_back(Value("smoothing_cooldown_frames cannot be negative"));
  if (at_most(r.get("smoothing_confidence_range_factor"), 0))
    msgs.push_back(Value("smoothing_confidence_range_factor must be positive"));
}

std::vector<FieldDef> settings_fields(const Value& target_categories, const Value& index_to_category,
                                      std::vector<FieldDef> extra) {
  auto fd = [](std::string name, Value dflt) { return FieldDef{std::move(name), std::move(dflt), nullptr, ""}; };
  std::vector<FieldDef> fields{fd("confidence_threshold", 0.5), fd("top_k_colors", 3), fd("frame_skip", 1)};
  for (FieldDef& f : extra) fields.push_back(std::move(f));
  for (FieldDef f : {fd("target_categories", target_categories), fd("fps", Value()), fd("bbox_format", "auto"),
                     fd("index_to_category", index_to_category), FieldDef{"alert_config", Value(), nullptr, "AlertConfig"},
                     fd("time_window_minutes", 60), fd("enable_unique_counting", true), fd("enable_smoothing", true),
                     fd("smoothing_algorithm", "observability"), fd("smoothing_window_size", 20),
                     fd("smoothing_cooldown_frames", 5), fd("smoothing_confidence_range_factor", 0.5)})
    fields.push_back(std::move(f));
  return fields;
}

Map settings_schema_properties(const Value& default_targets, const Value& default_index) {
  auto types = [](const char* a, const char* b) { return Value::list({a, b}); };
  Map props;
  props.set("confidence_threshold",
            Value::map({{"type", "number"}, {"minimum", 0.0}, {"maximum", 1.0}, {"default", 0.5}}));
  props.set("top_k_colors", Value::map({{"type", "integer"}, {"minimum", 1}, {"default", 3}}));
  props.set("frame_skip", Value::map({{"type", "integer"}, {"minimum", 1}, {"default", 1}}));
  props.set("target_categories", Value::map({{"type", types("array", "null")},
                                             {"items", Value::map({{"type", "string"}})},
                                             {"default", default_targets}}));
  props.set("fps", Value::map({{"type", types("number", "null")}, {"minimum", 1.0}, {"default", Value()}}));
  props.set("bbox_format",
            Value::map({{"type", "string"},
                        {"enum", Value::list({"auto", "xmin_ymin_xmax_ymax", "x_y_width_height"})},
                        {"default", "auto"}}));
  props.set("index_to_category", Value::map({{"type", types("object", "null")}, {"default", default_index}}));
  props.set("alert_config", Value::map({{"type", types("object", "null")}, {"default", Value()}}));
  return props;
}

Value settings_schema(Map properties) {
  Map schema;
  schema.set("type", "object");
  schema.set("properties", Value(std::move(properties)));
  schema.set("required", Value::list({"confidence_threshold", "top_k_colors"}));
  schema.set("additionalProperties", false);
  return Value(std::move(schema));
}

Map default_settings(const std::string& category, const std::string& usecase, const Value& targets,
                     const Value& index_to_category) {
  Map m;
  m.set("category", category);
  m.set("usecase", usecase);
  m.set("confidence_threshold", 0.5);
  m.set("top_k_colors", 3);
  m.set("frame_skip", 1);
  m.set("target_categories", targets);
  m.set("fps", Value());
  m.set("bbox_format", "auto");
  m.set("index_to_category", index_to_category);
  m.set("alert_config", Value());
  return m;
}

bool is_video_bytes(const std::string& bytes) {
  const std::string head = bytes.substr(0, 50);
  auto form_at = [&](std::size_t pos, std::size_t len) {
    return pos + len <= bytes.size() ? bytes.substr(pos, len) : std::string();
  };
  // An ISO base-media file is video unless its major brand names a still-image format.
  auto video_brand = [&](std::size_t ftyp_pos) {
    static const char* still[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs",
                                  "mif1", "mif2", "msf1", "avif", "avis", "avci", "jpeg", "jpgs"};
    const std::string brand = form_at(ftyp_pos + 4, 4);
    for (const char* s : still)
      if (brand == s) return false;
    return true;
  };
  using namespace std::string_literals;
  const std::string sigs[] = {"\x00\x00\x00\x20\x66\x74\x79\x70\x6D\x70\x34"s,
                              "\x00\x00\x00\x18\x66\x74\x79\x70\x6D\x70\x34"s, "RIFF"s,
                              "\x1A\x45\xDF\xA3"s, "ftyp"s};
  for (int i = 0; i < 5; ++i) {
    for (std::size_t pos = head.find(sigs[i]); pos != std::string::npos; pos = head.find(sigs[i], pos + 1)) {
      if (i == 2) {
        if (form_at(pos + 8, 4) == "AVI ") return true;  // RIFF is video only in its AVI form
      } else if (i == 4) {
        if (video_brand(pos)) return true;
      } else {
        return true;
      }
    }
  }
  return false;
}

cv::Mat decode_image_rgb(const std::string& bytes) {
  cv::Mat image;
  if (!bytes.empty()) {
    const cv::Mat buf(1, static_cast<int>(bytes.size()), CV_8U, const_cast<char*>(bytes.data()));
    try {
      image = cv::imdecode(buf, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
      image.release();
    }
  }
  if (image.empty()) runtime_error("Failed to decode image from bytes");
  cv::Mat rgb;
  cv::cvtColor(image, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

Value frame_detections(const Value& data, const Value& frame_key) {
  uc::require_str(frame_key, "frame_key");
  if (data.is_map()) {
    const Value* v = data.find(frame_key);
    if (!v) return Value(List{});
    if (!v->is_null() && !v->is_list())
      type_error(std::string("frame detections must be a list, got ") + v->type_name());
    return *v;
  }
  if (data.is_list()) return data;
  return Value(List{});
}

std::optional<BoxEdges> box_edges(const cv::Mat& image, const Value& bbox, const Value& bbox_format) {
  if (!bbox.is_map()) uc::bad_argument("bbox", "dict", bbox);
  uc::require_str(bbox_format, "bbox_format");
  const Map& b = bbox.as_map();
  std::string layout = bbox_format.as_str();
  if (layout == "auto") {
    if (b.contains("xmin"))
      layout = "xmin_ymin_xmax_ymax";
    else if (b.contains("x"))
      layout = "x_y_width_height";
    else
      return std::nullopt;  // a box that cannot be read is no box
  }
  const std::int64_t h = image.rows, w = image.cols;
  if (layout == "xmin_ymin_xmax_ymax")
    return BoxEdges{std::max<std::int64_t>(0, host_int(b.at("xmin"))), std::max<std::int64_t>(0, host_int(b.at("ymin"))),
                    std::min(w, host_int(b.at("xmax"))), std::min(h, host_int(b.at("ymax")))};
  if (layout == "x_y_width_height") {
    const Value& x = b.at("x");
    const Value& y = b.at("y");
    const Value& bw = b.at("width");
    const Value& bh = b.at("height");
    // The box ends at x + width whatever part of it lies left of the image.
    return BoxEdges{std::max<std::int64_t>(0, host_int(x)), std::max<std::int64_t>(0, host_int(y)),
                    std::min(w, host_int(host_add(x, bw))), std::min(h, host_int(host_add(y, bh)))};
  }
  return std::nullopt;
}

bool passes_threshold(const Value* confidence, const Value& threshold) {
  if (threshold.is_null()) return true;
  const Value c = confidence ? *confidence : Value(1.0);
  if (!c.is_numeric() || !threshold.is_numeric())
    type_error(std::string("'<' not supported between instances of '") + c.type_name() + "' and '" +
               threshold.type_name() + "'");
  return !(c.as_real() < threshold.as_real());
}

void analyse_detections(const List& detections, const cv::Mat& rgb, const std::string& frame_key, double time,
                        const Value& config, const CropFn& crop, const char* box_key, List& out) {
  const Value threshold = attr(config, "confidence_threshold");
  const Value layout = attr(config, "bbox_format");
  const Value top_k = attr(config, "top_k_colors");
  for (const Value& dv : detections) {
    const Map& d = as_detection(dv);
    const Value* conf = d.find("confidence");
    if (!passes_threshold(conf, threshold)) continue;
    const Value* box = utils::detection_box_value(dv);
    if (!box || !box->truthy()) continue;
    const cv::Mat part = crop(rgb, *box, layout);
    if (part.empty()) continue;
    const tintkit::Colours colours = tintkit::extract_major_colors(part, top_k.as_int());
    Map r;
    r.set("frame_id", frame_key);
    r.set("timestamp", fmt::round_half_even(time, 2));
    r.set("category", d.get("category", "unknown"));
    r.set("confidence", conf ? round_value(*conf, 3) : Value(0.0));
    r.set("main_color", colours.empty() ? std::string("unknown") : colours.front().name);
    r.set("major_colors", tintkit::to_value(colours));
    r.set(box_key, *box);
    const Value* id = d.find("id");
    r.set("detection_id", id ? *id : Value("det_" + std::to_string(out.size())));
    r.set("track_id", d.get("track_id"));
    out.push_back(Value(std::move(r)));
  }
}

List analyse_image(const Value& data, const std::string& bytes, const Value& config, const CropFn& crop,
                   const char* box_key) {
  const cv::Mat rgb = decode_image_rgb(bytes);
  List out;
  const Value dets = frame_detections(data, Value("0"));
  if (!dets.is_list()) type_error("'NoneType' object is not iterable");
  analyse_detections(dets.as_list(), rgb, "0", 0.0, config, crop, box_key, out);
  return out;
}

List analyse_video(const Value& data, const std::string& bytes, const Value& config, const CropFn& crop,
                   const char* box_key) {
  return with_temp_video(bytes, [&](const std::string& path) {
    cv::VideoCapture cap(path);
    if (!cap.isOpened()) runtime_error("Failed to open video file");
    const Value fps_setting = attr(config, "fps");
    double fps = fps_setting.is_numeric() ? fps_setting.as_real() : 0.0;
    if (fps == 0.0) fps = cap.get(cv::CAP_PROP_FPS);
    fps = usable_fps(std::isfinite(fps) ? fps : 0.0);
    const Value skip_setting = attr(config, "frame_skip");
    std::int64_t skip = skip_setting.is_numeric() ? skip_setting.as_int() : 1;
    if (skip <= 0) skip = 1;

    List out;
    cv::Mat frame, rgb;
    for (std::int64_t n = 0;; ++n) {
      if (!cap.read(frame) || frame.empty()) break;
      if (n % skip != 0) continue;
      const std::string key = std::to_string(n);
      const Value dets = frame_detections(data, Value(key));
      if (!dets.is_list() || dets.as_list().empty()) continue;
      cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
      analyse_detections(dets.as_list(), rgb, key, static_cast<double>(n) / fps, config, crop, box_key, out);
    }
    cap.release();
    return out;
  });
}

}  // namespace orv::colour::media
