#include "orvane/utils/calmkit.hpp"

#include <cmath>
#include <limits>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv::utils {

namespace {

// A host number: integer (bools count) or real.
struct Num {
  bool is_int = true;
  std::int64_t i = 0;
  double d = 0;
  double real() const { return is_int ? static_cast<double>(i) : d; }
};

bool to_num(const Value& v, Num& n) noexcept {
  switch (v.kind()) {
    case Kind::Int: n = {true, v.int_unchecked(), 0}; return true;
    case Kind::Bool: n = {true, v.bool_unchecked() ? 1 : 0, 0}; return true;
    case Kind::Real: n = {false, 0, v.real_unchecked()}; return true;
    default: return false;
  }
}

[[noreturn]] void operand_error(const char* op, const Value& a, const Value& b) {
  type_error(std::string("unsupported operand type(s) for ") + op + ": '" + a.type_name() +
             "' and '" + b.type_name() + "'");
}

Num num_or_throw(const Value& v, const char* op, const Value& other) {
  Num n;
  if (!to_num(v, n)) operand_error(op, v, other);
  return n;
}

Num sub(const Value& a, const Value& b) {
  Num x = num_or_throw(a, "-", b), y = num_or_throw(b, "-", a);
  Num r;
  if (x.is_int && y.is_int) {
    if (__builtin_sub_overflow(x.i, y.i, &r.i)) raise("OverflowError", "box value out of range");
    return r;
  }
  r.is_int = false;
  r.d = x.real() - y.real();
  return r;
}

// int(x // q) as the host computes it.
std::int64_t quantize(const Num& x, const Num& q) {
  if (x.is_int && q.is_int) {
    if (q.i == 0) zero_division("integer division or modulo by zero");
    if (x.i == std::numeric_limits<std::int64_t>::min() && q.i == -1)
      raise("OverflowError", "box value out of range");
    std::int64_t d = x.i / q.i;
    if ((x.i % q.i != 0) && ((x.i < 0) != (q.i < 0))) --d;
    return d;
  }
  double vx = x.real(), wx = q.real();
  if (wx == 0.0) zero_division("float floor division by zero");
  double mod = std::fmod(vx, wx);
  double div = (vx - mod) / wx;
  if (mod != 0.0 && ((wx < 0) != (mod < 0))) div -= 1.0;
  double floordiv;
  if (div != 0.0) {
    floordiv = std::floor(div);
    if (div - floordiv > 0.5) floordiv += 1.0;
  } else {
    floordiv = std::copysign(0.0, vx / wx);
  }
  if (std::isnan(floordiv)) value_error("cannot convert float NaN to integer");
  if (std::isinf(floordiv)) raise("OverflowError", "cannot convert float infinity to integer");
  if (floordiv >= 9223372036854775808.0 || floordiv < -9223372036854775808.0)
    raise("OverflowError", "box value out of range");
  return static_cast<std::int64_t>(floordiv);
}

std::int64_t quantize_value(const Value& v, const Value& q) {
  Num x, s;
  if (!to_num(v, x) || !to_num(q, s)) operand_error("//", v, q);
  return quantize(x, s);
}

// 64-bit FNV-1a; fixed for the life of the process, as identities never leave a tracker.
std::uint64_t string_hash(std::string_view s) noexcept {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  std::int64_t signed_h = static_cast<std::int64_t>(h);
  return signed_h < 0 ? 0ull - static_cast<std::uint64_t>(signed_h) : static_cast<std::uint64_t>(signed_h);
}

[[noreturn]] void compare_error(const char* op, const Value& a, const char* b) {
  type_error(std::string("'") + op + "' not supported between instances of '" + a.type_name() +
             "' and '" + b + "'");
}

double number(const Value& v, const char* op, const char* other) {
  Num n;
  if (!to_num(v, n)) compare_error(op, v, other);
  return n.real();
}

}  // namespace

// ---- settings record ----

Value* BBoxSmoothingConfig::field(std::size_t i) {
  Value* f[8] = {&smoothing_algorithm, &window_size, &cooldown_frames, &confidence_threshold,
                 &confidence_range_factor, &track_by_centroid, &centroid_quantization,
                 &enable_smoothing};
  return i < 8 ? f[i] : nullptr;
}

void BBoxSmoothingConfig::validate() const {
  const Value& a = smoothing_algorithm;
  if (!a.is_str() || (a.as_str() != "window" && a.as_str() != "observability"))
    value_error("Invalid smoothing_algorithm: " + fmt::str(a) + ". Must be 'window' or 'observability'");
  if (number(window_size, "<=", "int") <= 0)
    value_error("window_size must be positive, got " + fmt::str(window_size));
  if (number(cooldown_frames, "<", "int") < 0)
    value_error("cooldown_frames must be non-negative, got " + fmt::str(cooldown_frames));
  double t = number(confidence_threshold, "<=", "float");
  if (!(0.0 <= t && t <= 1.0))
    value_error("confidence_threshold must be between 0.0 and 1.0, got " + fmt::str(confidence_threshold));
  double f = number(confidence_range_factor, "<=", "float");
  if (!(0.0 <= f && f <= 1.0))
    value_error("confidence_range_factor must be between 0.0 and 1.0, got " +
                fmt::str(confidence_range_factor));
}

BBoxSmoothingConfig BBoxSmoothingConfig::from_map(const Value& overrides) {
  BBoxSmoothingConfig c;
  if (overrides.is_map()) {
    for (const auto& [k, v] : overrides.as_map()) {
      Value* f = nullptr;
      for (std::size_t i = 0; i < 8 && !f; ++i)
        if (k.is_str() && k.as_str() == kFields[i]) f = c.field(i);
      if (!f)
        type_error("BBoxSmoothingConfig.__init__() got an unexpected keyword argument " + fmt::repr(k));
      *f = v;
    }
  }
  c.validate();
  return c;
}

BBoxSmoothingConfig BBoxSmoothingConfig::for_use_case(const Value& algorithm, const Value& window,
                                                      const Value& cooldown, const Value& threshold,
                                                      const Value& range_factor) {
  BBoxSmoothingConfig c;
  c.smoothing_algorithm = algorithm;
  c.window_size = window;
  c.cooldown_frames = cooldown;
  c.confidence_threshold = threshold.is_null() ? Value(0.5) : threshold;
  c.confidence_range_factor = range_factor;
  c.enable_smoothing = Value(true);
  c.validate();
  return c;
}

std::string BBoxSmoothingConfig::repr() const {
  std::string s = "BBoxSmoothingConfig(";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i) s += ", ";
    s += kFields[i];
    s += '=';
    s += fmt::repr(*field(i));
  }
  return s + ")";
}

bool operator==(const BBoxSmoothingConfig& a, const BBoxSmoothingConfig& b) noexcept {
  for (std::size_t i = 0; i < 8; ++i)
    if (!(*a.field(i) == *b.field(i))) return false;
  return true;
}

// ---- tracker ----

void BBoxSmoothingTracker::Window::push(Entry e) {
  if (cap_ == 0) return;
  if (buf_.size() < cap_) {
    buf_.push_back(std::move(e));
    return;
  }
  buf_[head_] = std::move(e);
  head_ = (head_ + 1) % cap_;
}

BBoxSmoothingTracker::BBoxSmoothingTracker(std::shared_ptr<BBoxSmoothingConfig> cfg)
    : config(std::move(cfg)) {}

void BBoxSmoothingTracker::reset() {
  windows.clear();
  object_cooldowns.clear();
  logger.debug("BBox smoothing tracker reset");
}

Value BBoxSmoothingTracker::get_stats() const {
  return Value::map({{"active_objects", static_cast<std::int64_t>(windows.size())},
                     {"total_cooldowns", static_cast<std::int64_t>(object_cooldowns.size())},
                     {"window_size", config ? config->window_size : Value()},
                     {"cooldown_frames", config ? config->cooldown_frames : Value()}});
}

Value BBoxSmoothingTracker::object_windows() const {
  Map m;
  for (const auto& [id, w] : windows) {
    List l;
    l.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) l.push_back(w.at(i).detection);
    m.set("detection_" + std::to_string(id), Value(std::move(l)));
  }
  return Value(std::move(m));
}

// ---- identity ----

std::uint64_t object_id(const Value& det, const BBoxSmoothingConfig& config) {
  if (!det.is_map()) argument_type_error("detection", "dict", det);
  static const Value kEmpty{Map{}};
  static const Value kZero{0};
  const Value* box = det.find("bounding_box");
  if (!box) box = det.find("bbox");
  if (!box) box = &kEmpty;

  // x, y, w, h as host values; the subtractions keep integers exact.
  Value vals[4] = {kZero, kZero, kZero, kZero};
  if (box->is_map()) {
    const Map& m = box->as_map();
    const Value *a, *b, *c, *d;
    auto diff = [](const Value& hi, const Value& lo) {
      Num n = sub(hi, lo);
      return n.is_int ? Value(n.i) : Value(n.d);
    };
    if ((a = m.find("x")) && (b = m.find("y")) && (c = m.find("width")) && (d = m.find("height"))) {
      vals[0] = *a; vals[1] = *b; vals[2] = *c; vals[3] = *d;
    } else if ((a = m.find("xmin")) && (b = m.find("ymin")) && (c = m.find("xmax")) && (d = m.find("ymax"))) {
      vals[0] = *a; vals[1] = *b; vals[2] = diff(*c, *a); vals[3] = diff(*d, *b);
    } else if ((a = m.find("x1")) && (b = m.find("y1")) && (c = m.find("x2")) && (d = m.find("y2"))) {
      vals[0] = *a; vals[1] = *b; vals[2] = diff(*c, *a); vals[3] = diff(*d, *b);
    } else {
      const Value* nums[4];
      int n = 0;
      for (const auto& [k, v] : m) {
        if (v.is_numeric()) nums[n++] = &v;
        if (n == 4) break;
      }
      if (n == 4)
        for (int k = 0; k < 4; ++k) vals[k] = *nums[k];
    }
  } else if ((box->is_list() || box->is_tuple()) && box->size() >= 4) {
    const List& l = box->as_list();
    for (int k = 0; k < 4; ++k) vals[k] = l[k];
  }

  thread_local std::string key;
  key.clear();
  for (int k = 0; k < 4; ++k) {
    key += std::to_string(quantize_value(vals[k], config.centroid_quantization));
    key += '_';
  }
  if (const Value* c = det.find("confidence")) {
    if (c->is_real()) fmt::real_repr_to(key, c->real_unchecked());
    else key += fmt::str(*c);
  } else {
    key += "0.0";
  }
  key += '_';
  if (const Value* cat = det.find("category")) {
    if (cat->is_str()) key += cat->as_str();
    else key += fmt::str(*cat);
  } else {
    key += "unknown";
  }
  return string_hash(key);
}

std::string object_id_text(const Value& detection, const BBoxSmoothingConfig& config) {
  return "detection_" + std::to_string(object_id(detection, config));
}

// ---- smoothing ----

List BBoxSmoothingTracker::smooth_frame(const List& detections, const BBoxSmoothingConfig& cfg,
                                        bool observability) {
  const std::uint64_t stamp = ++frame_stamp_;
  seen_.clear();
  for (const Value& det : detections) {
    std::uint64_t id = object_id(det, cfg);
    auto it = windows.find(id);
    if (it == windows.end()) {
      const Value& ws = cfg.window_size;
      if (!ws.is_int() && !ws.is_bool())
        type_error(std::string("'") + ws.type_name() + "' object cannot be interpreted as an integer");
      std::int64_t cap = ws.as_int();
      if (cap < 0) value_error("maxlen must be non-negative");
      it = windows.emplace(id, Window(static_cast<std::size_t>(cap))).first;
    }
    Window& w = it->second;
    if (w.stamp != stamp) {
      w.stamp = stamp;
      seen_.push_back(&w);
    }
    Entry e{det, 0.0, nullptr};
    if (const Value* c = det.find("confidence")) {
      Num n;
      if (to_num(*c, n)) e.confidence = n.real();
      else e.bad = kind_name(c->kind());
    }
    w.push(std::move(e));
  }

  List kept;
  if (seen_.empty()) {
    windows.clear();
    return kept;
  }
  kept.reserve(seen_.size());
  const double thr = number(cfg.confidence_threshold, ">=", "float");
  for (Window* w : seen_) {
    if (w->empty()) continue;
    bool keep;
    if (observability) {
      const Value& ws = cfg.window_size;
      double wsize = number(ws, "/", "int");
      if (wsize == 0.0) zero_division("division by zero");
      double ratio = static_cast<double>(w->size()) / wsize;
      const Entry& e = w->newest();
      if (e.bad)
        type_error(std::string("'>=' not supported between instances of '") + e.bad + "' and 'float'");
      double c = e.confidence;
      double range = thr * number(cfg.confidence_range_factor, "*", "float");
      keep = c >= thr || (c >= thr - range && range != 0.0 && (thr - c) / range <= ratio);
    } else {
      double sum = 0.0;
      for (std::size_t i = 0; i < w->size(); ++i) {
        const Entry& e = w->at(i);
        if (e.bad)
          type_error(std::string("unsupported operand type(s) for +: 'float' and '") + e.bad + "'");
        sum += e.confidence;
      }
      keep = sum / static_cast<double>(w->size()) >= thr;
    }
    if (keep) kept.push_back(w->newest().detection);
  }

  for (auto it = windows.begin(); it != windows.end();) {
    if (it->second.stamp != stamp) it = windows.erase(it);
    else ++it;
  }
  return kept;
}

namespace {

Value one_frame(const Value& detections, const BBoxSmoothingConfig& config,
                BBoxSmoothingTracker& tracker, bool observability) {
  if (!detections.is_list()) argument_type_error("detections", "list", detections);
  return Value(tracker.smooth_frame(detections.as_list(), config, observability));
}

bool is_observability(const BBoxSmoothingConfig& c) {
  return c.smoothing_algorithm.is_str() && c.smoothing_algorithm.as_str() == "observability";
}

}  // namespace

Value apply_window_smoothing(const Value& detections, const BBoxSmoothingConfig& config,
                             BBoxSmoothingTracker& tracker) {
  return one_frame(detections, config, tracker, false);
}

Value apply_observability_smoothing(const Value& detections, const BBoxSmoothingConfig& config,
                                    BBoxSmoothingTracker& tracker) {
  return one_frame(detections, config, tracker, true);
}

Value bbox_smoothing(const Value& detections, const BBoxSmoothingConfig& config,
                     BBoxSmoothingTracker* tracker) {
  if (!config.enable_smoothing.truthy()) return detections;
  if (!detections.truthy()) return detections;
  std::unique_ptr<BBoxSmoothingTracker> local;
  if (!tracker) {
    local = std::make_unique<BBoxSmoothingTracker>(std::make_shared<BBoxSmoothingConfig>(config));
    tracker = local.get();
  }
  if (detections.is_map()) {
    Map out;
    out.reserve(detections.size());
    for (const auto& [key, frame] : detections.as_map()) {
      if (!frame.is_list()) continue;
      out.set(key, Value(tracker->smooth_frame(frame.as_list(), config, is_observability(config))));
    }
    return Value(std::move(out));
  }
  if (detections.is_list())
    return Value(tracker->smooth_frame(detections.as_list(), config, is_observability(config)));
  return detections;
}

}  // namespace orv::utils
