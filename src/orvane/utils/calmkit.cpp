#include "orvane/utils/calmkit.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/utils/box.hpp"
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


// 64-bit string hash, eight bytes a step; fixed for the life of the process, as identities
// never leave a tracker.
std::uint64_t string_hash(std::string_view s) noexcept {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = 0xCBF29CE484222325ull ^ (s.size() * kMul);
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, s.data() + i, s.size() - i);
  h = (h ^ tail) * kMul;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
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

namespace {

// The key text of a detection; `conf` receives its "confidence" (null when absent).
void build_key(std::string& key, const Value& det, const BBoxSmoothingConfig& config,
               const Value** conf = nullptr) {
  if (!det.is_map()) argument_type_error("detection", "dict", det);
  const Value *bounding_box = nullptr, *bbox = nullptr, *confidence = nullptr, *category = nullptr;
  for (const auto& [k, v] : det.as_map()) {
    if (!k.is_str()) continue;
    const std::string& s = k.as_str();
    if (!bounding_box && s == "bounding_box") bounding_box = &v;
    else if (!bbox && s == "bbox") bbox = &v;
    else if (!confidence && s == "confidence") confidence = &v;
    else if (!category && s == "category") category = &v;
  }
  if (conf) *conf = confidence;
  const Value* box = bounding_box ? bounding_box : bbox;

  // x, y, w, h as host numbers; the subtractions keep integers exact.
  const Value& q = config.centroid_quantization;
  Num qn;
  const bool q_ok = to_num(q, qn);
  auto quant = [&](const Value& v) {
    Num n;
    if (!to_num(v, n) || !q_ok) operand_error("//", v, q);
    return quantize(n, qn);
  };
  auto quant_diff = [&](const Value& hi, const Value& lo) {
    Num n = sub(hi, lo);
    if (!q_ok) operand_error("//", n.is_int ? Value(n.i) : Value(n.d), q);
    return quantize(n, qn);
  };
  std::int64_t out[4] = {0, 0, 0, 0};
  bool any = false;
  if (box && box->is_map()) {
    const Map& m = box->as_map();
    const BoxKeys k = box_keys(m);
    if (k.xywh()) {
      out[0] = quant(*k.x); out[1] = quant(*k.y); out[2] = quant(*k.width); out[3] = quant(*k.height);
      any = true;
    } else if (k.corners()) {
      out[0] = quant(*k.xmin); out[1] = quant(*k.ymin);
      out[2] = quant_diff(*k.xmax, *k.xmin); out[3] = quant_diff(*k.ymax, *k.ymin);
      any = true;
    } else if (k.points()) {
      out[0] = quant(*k.x1); out[1] = quant(*k.y1);
      out[2] = quant_diff(*k.x2, *k.x1); out[3] = quant_diff(*k.y2, *k.y1);
      any = true;
    } else {
      const Value* nums[4];
      int n = 0;
      for (const auto& [kk, v] : m) {
        if (v.is_numeric()) nums[n++] = &v;
        if (n == 4) break;
      }
      if (n == 4) {
        for (int i = 0; i < 4; ++i) out[i] = quant(*nums[i]);
        any = true;
      }
    }
  } else if (box && (box->is_list() || box->is_tuple()) && box->size() >= 4) {
    const List& l = box->as_list();
    for (int i = 0; i < 4; ++i) out[i] = quant(l[i]);
    any = true;
  }
  if (!any) {
    static const Value kZero{0};
    for (int i = 0; i < 4; ++i) out[i] = quant(kZero);
  }

  key.clear();
  for (int i = 0; i < 4; ++i) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, out[i]);
    key.append(buf, res.ptr);
    key += '_';
  }
  if (confidence) {
    if (confidence->is_real()) fmt::real_repr_to(key, confidence->real_unchecked());
    else key += fmt::str(*confidence);
  } else {
    key += "0.0";
  }
  key += '_';
  if (category) {
    if (category->is_str()) key += category->as_str();
    else key += fmt::str(*category);
  } else {
    key += "unknown";
  }
}

std::uint64_t object_id_of(const Value& detection, const BBoxSmoothingConfig& config, const Value** conf) {
  thread_local std::string key;
  build_key(key, detection, config, conf);
  return string_hash(key);
}

}  // namespace

std::string object_key(const Value& detection, const BBoxSmoothingConfig& config) {
  std::string key;
  build_key(key, detection, config);
  return key;
}

std::uint64_t object_id(const Value& detection, const BBoxSmoothingConfig& config) {
  return object_id_of(detection, config, nullptr);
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
    check_interrupts();
    const Value* conf = nullptr;
    std::uint64_t id = object_id_of(det, cfg, &conf);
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
    if (conf) {
      Num n;
      if (to_num(*conf, n)) e.confidence = n.real();
      else e.bad = kind_name(conf->kind());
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
    check_interrupts();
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
      const char* bad = nullptr;
      w->each([&](const Entry& e) {
        if (e.bad && !bad) bad = e.bad;
        sum += e.confidence;
      });
      if (bad) type_error(std::string("unsupported operand type(s) for +: 'float' and '") + bad + "'");
      keep = sum / static_cast<double>(w->size()) >= thr;
    }
    if (keep) kept.push_back(w->newest().detection);
  }

  for (auto it = windows.begin(); it != windows.end();) {
    check_interrupts();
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
