#include "orvane/colour/media.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "orvane/colour/endian.hpp"
#include "orvane/colour/common.hpp"
#include "orvane/colour/tintkit.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/release.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/filters.hpp"

namespace orv::colour::media {

namespace {

const Map& as_detection(const Value& d) {
  if (!d.is_map()) attribute_error(std::string("'") + d.type_name() + "' object has no attribute 'get'");
  return d.as_map();
}
const Map& as_detection(const Value&&) = delete;

// A number below (at most) x; NaN counts as out of range.
bool below(const Value& v, double x) { return v.is_numeric() && !(v.as_real() >= x); }
bool at_most(const Value& v, double x) { return v.is_numeric() && !(v.as_real() > x); }

}  // namespace

void validate_settings(const ConfigRecord& r, List& msgs) {
  const Value& t = r.get("confidence_threshold");
  if (below(t, 0.0) || (t.is_numeric() && !(t.as_real() <= 1.0)))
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

namespace {

using endian::be;
using endian::le;
bool starts(std::string_view b, std::string_view sig) { return b.substr(0, sig.size()) == sig; }

using Size = std::optional<ImageSize>;

Size png_size(std::string_view b) {
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  return ImageSize{be(b, 16, 4), be(b, 20, 4)};
}

// The frame header (SOF) of a JPEG stream: the first one before the scan.
Size jpeg_size(std::string_view b) {
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[i]) != 0xFF) return std::nullopt;
    const auto m = static_cast<unsigned char>(b[i + 1]);
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a segment
      i += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return std::nullopt;
    const std::size_t len = be(b, i + 2, 2);
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (i + 9 > b.size()) return std::nullopt;
      return ImageSize{be(b, i + 7, 2), be(b, i + 5, 2)};
    }
    i += 2 + len;
  }
  return std::nullopt;
}

Size bmp_size(std::string_view b) {
  if (b.size() < 26) return std::nullopt;
  if (le(b, 14, 4) == 12) return ImageSize{le(b, 18, 2), le(b, 20, 2)};  // the old core header
  // Signed sides; a height below 0 stores the rows top down.
  auto side = [&](std::size_t at) {
    return static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(le(b, at, 4)))));
  };
  return ImageSize{side(18), side(22)};
}

Size webp_size(std::string_view b) {
  if (b.size() < 30 || b.substr(8, 4) != "WEBP") return std::nullopt;
  const std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8 ") return ImageSize{le(b, 26, 2) & 0x3FFF, le(b, 28, 2) & 0x3FFF};
  if (chunk == "VP8L") {
    const std::uint64_t bits = le(b, 21, 4);
    return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (chunk == "VP8X") return ImageSize{le(b, 24, 3) + 1, le(b, 27, 3) + 1};
  return std::nullopt;
}

// The first image (directory) of a TIFF file, classic or big.
Size tiff_size(std::string_view b) {
  if (b.size() < 8) return std::nullopt;
  const bool little = b[0] == 'I';
  auto num = [&](std::size_t at, int n) { return little ? le(b, at, n) : be(b, at, n); };
  const bool big = num(2, 2) == 43;
  const int entry = big ? 20 : 12;
  std::uint64_t dir = big ? (b.size() >= 16 ? num(8, 8) : 0) : num(4, 4);
  if (dir == 0 || dir + (big ? 8 : 2) > b.size()) return std::nullopt;
  const std::uint64_t count = big ? num(dir, 8) : num(dir, 2);
  const std::uint64_t first = dir + (big ? 8 : 2);
  std::uint64_t w = 0, h = 0;
  for (std::uint64_t k = 0; k < count && first + (k + 1) * entry <= b.size(); ++k) {
    const std::size_t at = first + k * entry;
    const std::uint64_t tag = num(at, 2), type = num(at + 2, 2);
    const std::size_t value = at + (big ? 12 : 8);
    const std::uint64_t v = type == 3 ? num(value, 2) : type == 4 ? num(value, 4) : type == 16 ? num(value, 8) : 0;
    if (tag == 256) w = v;
    if (tag == 257) h = v;
  }
  if (w == 0 || h == 0) return std::nullopt;
  return ImageSize{w, h};
}

// Netpbm (P1-P6, PF, Pf: width and height after the magic; P7: WIDTH and HEIGHT lines).
Size pnm_size(std::string_view b) {
  std::size_t i = 2;
  auto next_word = [&]() -> std::string_view {
    for (;;) {
      while (i < b.size() && std::isspace(static_cast<unsigned char>(b[i]))) ++i;
      if (i < b.size() && b[i] == '#') {
        while (i < b.size() && b[i] != '\n') ++i;
        continue;
      }
      break;
    }
    const std::size_t start = i;
    while (i < b.size() && !std::isspace(static_cast<unsigned char>(b[i])) && i - start < 24) ++i;
    return b.substr(start, i - start);
  };
  auto number = [](std::string_view w) -> std::optional<std::uint64_t> {
    if (w.empty() || w.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : w) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
  };
  if (b[1] == '7') {
    std::optional<std::uint64_t> w, h;
    for (int words = 0; words < 64 && i < b.size(); ++words) {
      const std::string_view word = next_word();
      if (word == "ENDHDR") break;
      if (word == "WIDTH") w = number(next_word());
      if (word == "HEIGHT") h = number(next_word());
    }
    if (!w || !h) return std::nullopt;
    return ImageSize{*w, *h};
  }
  const auto w = number(next_word());
  const auto h = number(next_word());
  if (!w || !h) return std::nullopt;
  return ImageSize{*w, *h};
}

// Radiance: header lines up to an empty one, then "-Y <height> +X <width>".
Size hdr_size(std::string_view b) {
  const std::size_t end = b.find("\n\n");
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = b.substr(end + 2, 64);
  unsigned long long h = 0, w = 0;
  char ys = 0, xs = 0, yc = 0, xc = 0;
  const std::string text(line.substr(0, line.find('\n')));
  if (std::sscanf(text.c_str(), "%c%c %llu %c%c %llu", &ys, &yc, &h, &xs, &xc, &w) != 6) return std::nullopt;
  return yc == 'Y' ? ImageSize{w, h} : ImageSize{h, w};
}

// JPEG 2000: a bare code stream's SIZ segment, or the image header box of the file form.
Size jpeg2000_size(std::string_view b) {
  if (starts(b, "\xFF\x4F\xFF\x51")) {
    if (b.size() < 24) return std::nullopt;
    const std::uint64_t xs = be(b, 8, 4), ys = be(b, 12, 4), xo = be(b, 16, 4), yo = be(b, 20, 4);
    return ImageSize{xs > xo ? xs - xo : 0, ys > yo ? ys - yo : 0};
  }
  const std::size_t at = b.substr(0, 4096).find("ihdr");
  if (at == std::string_view::npos || at + 12 > b.size()) return std::nullopt;
  return ImageSize{be(b, at + 8, 4), be(b, at + 4, 4)};
}

}  // namespace

std::optional<ImageSize> declared_image_size(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts(b, "\x89PNG\r\n\x1A\n"sv)) return png_size(b);
  if (starts(b, "\xFF\xD8"sv)) return jpeg_size(b);
  if (starts(b, "BM"sv)) return bmp_size(b);
  if (starts(b, "RIFF"sv)) return webp_size(b);
  if (starts(b, "II*\0"sv) || starts(b, "MM\0*"sv) || starts(b, "II+\0"sv) || starts(b, "MM\0+"sv)) return tiff_size(b);
  if (b.size() >= 3 && b[0] == 'P' && std::string_view("1234567Ff").find(b[1]) != std::string_view::npos &&
      std::isspace(static_cast<unsigned char>(b[2])))
    return pnm_size(b);
  if (starts(b, "\x59\xA6\x6A\x95"sv) && b.size() >= 12) return ImageSize{be(b, 4, 4), be(b, 8, 4)};
  if (starts(b, "#?"sv)) return hdr_size(b);
  if (starts(b, "\xFF\x4F\xFF\x51"sv) || starts(b, "\0\0\0\x0CjP  \r\n\x87\n"sv)) return jpeg2000_size(b);
  return std::nullopt;
}

std::uint64_t max_image_pixels() {
  if (const char* v = std::getenv("ORVANE_MAX_IMAGE_PIXELS")) {
    std::uint64_t n = 0;
    const char* end = v + std::strlen(v);
    if (auto [p, ec] = std::from_chars(v, end, n); ec == std::errc() && p == end && n > 0) return n;
  }
  return kDefaultMaxImagePixels;
}

void check_image_size(std::string_view bytes) {
  const auto size = declared_image_size(bytes);
  if (!size) return;
  const std::uint64_t limit = max_image_pixels();
  // Sides are capped at 2^31 (past any limit), so the product cannot wrap.
  const std::uint64_t w = std::min<std::uint64_t>(size->width, std::uint64_t{1} << 31);
  const std::uint64_t h = std::min<std::uint64_t>(size->height, std::uint64_t{1} << 31);
  if (w * h > limit)
    value_error("Image too large: " + std::to_string(size->width) + " x " + std::to_string(size->height) +
                " pixels, more than the limit of " + std::to_string(limit) + " pixels (ORVANE_MAX_IMAGE_PIXELS)");
}

cv::Mat decode_image_rgb(const std::string& bytes) {
  check_image_size(bytes);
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
  pipeline::require_str(frame_key, "frame_key");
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

std::optional<BoxEdges> box_edges(const cv::Mat& image, const Value& bbox, const Value& bbox_format, bool auto_xywh) {
  if (!bbox.is_map()) pipeline::bad_argument("bbox", "dict", bbox);
  pipeline::require_str(bbox_format, "bbox_format");
  const Map& b = bbox.as_map();
  std::string layout = bbox_format.as_str();
  if (layout == "auto") {
    if (b.contains("xmin"))
      layout = "xmin_ymin_xmax_ymax";
    else if (auto_xywh || b.contains("x"))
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
  return utils::meets_threshold(c.as_real(), threshold.as_real());
}

void analyse_detections(const List& detections, const cv::Mat& rgb, const std::string& frame_key, double time,
                        const Value& config, const CropFn& crop, const char* box_key, List& out) {
  const Value threshold = attr(config, "confidence_threshold");
  const Value layout = attr(config, "bbox_format");
  const Value top_k = attr(config, "top_k_colors");
  for (const Value& dv : detections) {
    check_interrupts_now();  // a crop is read per detection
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
  ReleaseOnInterrupt hand_over(out);  // what an interrupt cuts off is freed apart
  const Value dets = frame_detections(data, Value("0"));
  if (!dets.is_list()) type_error("'NoneType' object is not iterable");
  analyse_detections(dets.as_list(), rgb, "0", 0.0, config, crop, box_key, out);
  return out;
}

List analyse_video(const Value& data, const std::string& bytes, const Value& config, const CropFn& crop,
                   const char* box_key) {
  return with_temp_video(bytes, [&](const std::string& path) {
    cv::VideoCapture cap = open_video(path);
    if (!cap.isOpened()) runtime_error("Failed to open video file");
    const Value fps_setting = attr(config, "fps");
    double fps = fps_setting.is_numeric() ? fps_setting.as_real() : 0.0;
    if (fps == 0.0) fps = cap.get(cv::CAP_PROP_FPS);
    fps = usable_fps(std::isfinite(fps) ? fps : 0.0);
    const Value skip_setting = attr(config, "frame_skip");
    std::int64_t skip = skip_setting.is_numeric() ? skip_setting.as_int() : 1;
    if (skip <= 0) skip = 1;

    List out;
    ReleaseOnInterrupt hand_over(out);
    cv::Mat frame, rgb;
    for (std::int64_t n = 0;; ++n) {
      if (!read_frame(cap, frame)) break;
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
