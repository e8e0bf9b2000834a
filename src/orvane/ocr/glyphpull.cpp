#include "orvane/ocr/glyphpull.hpp"

#include <cmath>
#include <optional>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::ocr {

bool gpu_available() { return false; }

std::int64_t host_int(const Value& v) {
  switch (v.kind()) {
    case Kind::Int:
    case Kind::Bool:
      return v.as_int();
    case Kind::Real: {
      double d = v.real_unchecked();
      if (std::isnan(d)) value_error("cannot convert float NaN to integer");
      if (std::isinf(d)) raise("OverflowError", "cannot convert float infinity to integer");
      d = std::trunc(d);
      if (d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        raise("OverflowError", "Python int too large to convert to C long");
      return static_cast<std::int64_t>(d);
    }
    case Kind::Str:
    case Kind::Bytes: {
      const std::string& s = v.is_str() ? v.as_str() : v.as_bytes();
      std::size_t b = 0, e = s.size();
      auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
      while (b < e && blank(s[b])) ++b;
      while (e > b && blank(s[e - 1])) --e;
      std::size_t i = b;
      bool neg = false;
      if (i < e && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
      bool ok = i < e;
      std::int64_t n = 0;
      bool prev_digit = false;
      for (; ok && i < e; ++i) {
        char c = s[i];
        if (c == '_' && prev_digit && i + 1 < e && s[i + 1] >= '0' && s[i + 1] <= '9') {
          prev_digit = false;
          continue;
        }
        if (c < '0' || c > '9') {
          ok = false;
          break;
        }
        if (n > (INT64_MAX - (c - '0')) / 10) raise("OverflowError", "Python int too large to convert to C long");
        n = n * 10 + (c - '0');
        prev_digit = true;
      }
      if (!ok) value_error("invalid literal for int() with base 10: " + fmt::repr(v));
      return neg ? -n : n;
    }
    default:
      type_error(std::string("int() argument must be a string, a bytes-like object or a real number, not '") +
                 v.type_name() + "'");
  }
}

namespace {

const List& unpack(const Value& v, std::size_t n) {
  if (!v.is_sequence())
    type_error(std::string("cannot unpack non-iterable ") + v.type_name() + " object");
  const List& items = v.as_list();
  if (items.size() < n)
    value_error("not enough values to unpack (expected " + std::to_string(n) + ", got " +
                std::to_string(items.size()) + ")");
  if (items.size() > n) value_error("too many values to unpack (expected " + std::to_string(n) + ")");
  return items;
}
const List& unpack(const Value&&, std::size_t) = delete;

const Value& index(const Value& v, std::size_t i) {
  if (!v.is_sequence()) type_error(std::string("'") + v.type_name() + "' object is not subscriptable");
  const List& items = v.as_list();
  if (i >= items.size()) index_error(std::string(v.type_name()) + " index out of range");
  return items[i];
}
const Value& index(const Value&&, std::size_t) = delete;

Value add_int(const Value& x, std::int64_t d) {
  if (x.is_int() || x.is_bool()) return Value(x.as_int() + d);
  if (x.is_real()) return Value(x.real_unchecked() + static_cast<double>(d));
  if (x.is_str()) type_error("can only concatenate str (not \"int\") to str");
  type_error(std::string("unsupported operand type(s) for +: '") + x.type_name() + "' and 'int'");
}

// The read's box moved by the region's origin: [[x + dx, y + dy], ...].
Value rebase(const Value& box, std::int64_t dx, std::int64_t dy) {
  if (!box.is_sequence()) type_error(std::string("'") + box.type_name() + "' object is not iterable");
  List pts;
  pts.reserve(box.size());
  for (const Value& p : box.as_list())
    pts.push_back(Value::list({add_int(index(p, 0), dx), add_int(index(p, 1), dy)}));
  return Value(std::move(pts));
}

// Bounds of a host slice [start:stop] on an axis of length n.
std::pair<int, int> slice_bounds(std::int64_t start, std::int64_t stop, int n) {
  auto norm = [n](std::int64_t b) -> std::int64_t {
    if (b < 0) b += n;
    return std::clamp<std::int64_t>(b, 0, n);
  };
  std::int64_t s = norm(start), e = norm(stop);
  if (e < s) e = s;
  return {static_cast<int>(s), static_cast<int>(e)};
}

Value record(const Value& text, const Value& confidence, const Value& box) {
  Map m;
  m.set("text", text);
  m.set("confidence", confidence);
  m.set("bounding_box", box);
  return Value(std::move(m));
}

// The reader held in use for one call on it: the host may hold it as well (extractor.reader). A
// reader the extractor made takes the extractor's lock, held already.
class HeldReader {
 public:
  HeldReader(const EasyOCRExtractor& e, TextReader& r, const char* what) : r_(r) {
    if (!r.takes_lock_of(e)) in_use_.emplace(r, "TextReader", Access::change, what);
  }
  TextReader* operator->() const { return &r_; }

 private:
  TextReader& r_;
  std::optional<StateGuard> in_use_;
};

}  // namespace

EasyOCRExtractor::EasyOCRExtractor(Value lang_, Value /*gpu: the query decides*/, Value model_storage_directory_,
                                   Value download_enabled_, Value detector_, Value recognizer_,
                                   Value verbose_, ReaderFactory factory)
    : lang(std::move(lang_)),
      gpu(gpu_available()),
      model_storage_directory(std::move(model_storage_directory_)),
      download_enabled(std::move(download_enabled_)),
      detector(std::move(detector_)),
      recognizer(std::move(recognizer_)),
      verbose(std::move(verbose_)),
      factory_(std::move(factory)) {
  takes_given<&EasyOCRExtractor::reader>("TextReader");
}

void EasyOCRExtractor::setup() {
  if (reader) return;
  ReaderSettings s;
  s.lang_list = lang.is_str() ? Value::list({lang}) : lang;
  s.gpu = gpu;
  s.model_storage_directory = model_storage_directory;
  s.download_enabled = download_enabled;
  s.detector = detector;
  s.recognizer = recognizer;
  s.verbose = verbose;
  auto made = factory_(s);
  if (!made) runtime_error("the text reader could not be made");
  reader = own_helper(*this, made);
}

Value EasyOCRExtractor::extract(const Image& image, const ExtractArgs& a) {
  setup();
  List out;
  Map params;
  params.set("decoder", a.decoder);
  params.set("beamWidth", a.beam_width);
  params.set("batch_size", a.batch_size);
  params.set("workers", a.workers);
  params.set("allowlist", a.allowlist);
  params.set("blocklist", a.blocklist);
  params.set("detail", a.detail);
  params.set("paragraph", a.paragraph);
  params.set("min_size", a.min_size);
  params.set("rotation_info", a.rotation_info);
  params.set("contrast_ths", a.contrast_ths);
  params.set("adjust_contrast", a.adjust_contrast);
  params.set("text_threshold", a.text_threshold);
  params.set("low_text", a.low_text);
  params.set("link_threshold", a.link_threshold);
  params.set("canvas_size", a.canvas_size);
  params.set("mag_ratio", a.mag_ratio);
  params.set("slope_ths", a.slope_ths);
  params.set("ycenter_ths", a.ycenter_ths);
  params.set("height_ths", a.height_ths);
  params.set("width_ths", a.width_ths);
  params.set("add_margin", a.add_margin);
  const bool raw = a.detail == Value(0);

  if (a.bboxes.is_null()) {
    Value data = HeldReader(*this, *reader, "readtext()")->readtext(image, params);
    if (raw) return data;
    if (!data.is_sequence() && !data.is_set())
      type_error(std::string("'") + data.type_name() + "' object is not iterable");
    for (const Value& read : data.as_list()) {
      const List& r = unpack(read, 3);
      out.push_back(record(r[1], r[2], r[0]));
    }
    return Value(std::move(out));
  }

  if (!a.bboxes.is_sequence()) type_error(std::string("'") + a.bboxes.type_name() + "' object is not iterable");
  for (const Value& box : a.bboxes.as_list()) {
    const List& b = unpack(box, 4);
    const std::int64_t xmin = host_int(b[0]), ymin = host_int(b[1]);
    const std::int64_t xmax = host_int(b[2]), ymax = host_int(b[3]);
    const cv::Mat& m = image.mat;
    auto [r0, r1] = slice_bounds(ymin, ymax, m.rows);
    auto [c0, c1] = slice_bounds(xmin, xmax, m.cols);
    if (r1 <= r0 || c1 <= c0 || m.empty()) continue;
    Image crop{m(cv::Range(r0, r1), cv::Range(c0, c1)), Value(), image.keep};
    Value data = HeldReader(*this, *reader, "readtext()")->readtext(crop, params);
    if (!data.is_sequence() && !data.is_set())
      type_error(std::string("'") + data.type_name() + "' object is not iterable");
    if (raw) {
      for (const Value& read : data.as_list()) {
        if (!read.is_tuple() || read.size() == 0) continue;
        const List& r = read.as_list();
        Value moved = rebase(r[0], xmin, ymin);
        if (r.size() == 3) out.push_back(Value::tuple({moved, r[1], r[2]}));
        else if (r.size() == 2) out.push_back(Value::tuple({moved, r[1]}));
      }
    } else {
      for (const Value& read : data.as_list()) {
        const List& r = unpack(read, 3);
        out.push_back(record(r[1], r[2], rebase(r[0], xmin, ymin)));
      }
    }
  }
  return Value(std::move(out));
}

Value EasyOCRExtractor::detect_text_regions(const Image& image, const DetectArgs& a) {
  setup();
  Map kw;
  kw.set("min_size", a.min_size);
  kw.set("text_threshold", a.text_threshold);
  kw.set("low_text", a.low_text);
  kw.set("link_threshold", a.link_threshold);
  kw.set("canvas_size", a.canvas_size);
  kw.set("mag_ratio", a.mag_ratio);
  kw.set("slope_ths", a.slope_ths);
  kw.set("ycenter_ths", a.ycenter_ths);
  kw.set("height_ths", a.height_ths);
  kw.set("width_ths", a.width_ths);
  kw.set("add_margin", a.add_margin);
  kw.set("optimal_num_chars", a.optimal_num_chars);
  return HeldReader(*this, *reader, "detect()")->detect(image, kw);
}

Value EasyOCRExtractor::recognize_from_regions(const Image& image, const RecognizeArgs& a) {
  setup();
  Map kw;
  kw.set("horizontal_list", a.horizontal_list);
  kw.set("free_list", a.free_list);
  kw.set("decoder", a.decoder);
  kw.set("beamWidth", a.beam_width);
  kw.set("batch_size", a.batch_size);
  kw.set("workers", a.workers);
  kw.set("allowlist", a.allowlist);
  kw.set("blocklist", a.blocklist);
  kw.set("detail", a.detail);
  kw.set("paragraph", a.paragraph);
  kw.set("contrast_ths", a.contrast_ths);
  kw.set("adjust_contrast", a.adjust_contrast);
  return HeldReader(*this, *reader, "recognize()")->recognize(image, kw);
}

}  // namespace orv::ocr
