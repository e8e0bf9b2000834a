#include "orvane/utils/detections.hpp"

#include <cstring>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/raw_ids.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/labelkit.hpp"

namespace orv::utils {

const char* const kDetectionForms =
    "a detection is a dict such as {\"category\": \"person\", \"confidence\": 0.9, \"bounding_box\": "
    "{\"xmin\": 10, \"ymin\": 20, \"xmax\": 50, \"ymax\": 80}} (the box also as {\"x1\", \"y1\", \"x2\", \"y2\"}, "
    "as {\"x\", \"y\", \"width\", \"height\"}, or as \"bbox\": [x1, y1, x2, y2]; \"category\" may be a class "
    "index that the configuration's index_to_category names), and model output is a list of detections "
    "or a dict from frame key to such lists";

std::string shown(const Value& v) {
  constexpr std::size_t kShown = 80;  // characters of the offending value shown
  std::string text = fmt::repr(v);
  if (text.size() > kShown) text = text.substr(0, kShown - 3) + "...";
  return text;
}

namespace {

bool is_row(const Value& v) {
  if (!v.is_list() && !v.is_tuple()) return false;
  const List& items = v.as_list();
  if (items.size() < 4) return false;
  for (const Value& x : items)
    if (!x.is_number()) return false;
  return true;
}

}  // namespace

void bad_detection(const Value& detection, std::size_t index, const Value* frame_key) {
  std::string msg = "detection " + std::to_string(index);
  if (frame_key) msg += " of frame " + fmt::repr(*frame_key);
  msg += std::string(" is not a dict: got ") + detection.type_name() + " " + shown(detection) + "; " + kDetectionForms;
  if (is_row(detection))
    msg += ". A detector's row [x1, y1, x2, y2, confidence, class] becomes {\"bounding_box\": {\"x1\": x1, "
           "\"y1\": y1, \"x2\": x2, \"y2\": y2}, \"confidence\": confidence, \"category\": class}";
  type_error(msg);
}

void bad_field(const Value& value, const char* field, const char* wanted, std::size_t index, const Value* frame_key) {
  std::string msg = std::string("'") + field + "' of detection " + std::to_string(index);
  if (frame_key) msg += " of frame " + fmt::repr(*frame_key);
  msg += std::string(" is not ") + wanted + ": got " + value.type_name() + " " + shown(value);
  // NaN, or a tuple holding it: the kind is right, the value equals nothing.
  const bool nan = (value.is_real() || value.is_tuple()) && value.hashable() && !pipeline::usable_id(value);
  if (nan) value_error(msg + ", which equals nothing, not even itself");
  type_error(msg + "; " + kDetectionForms);
}

namespace {

bool is_key(const std::string& s, const char* lit, std::size_t n) noexcept {
  return s.size() == n && std::memcmp(s.data(), lit, n) == 0;
}

// A category that can be counted: one the host can hash that equals itself (None included).
bool countable(const Value& c) noexcept {
  switch (c.kind()) {
    case Kind::Str:
    case Kind::Int:
    case Kind::Null:
    case Kind::Bool: return true;
    case Kind::Bytes: return false;
    default: return pipeline::usable_id(c);
  }
}

// A detection's fields that every use case reads, checked for their kind.
void check_fields(const Map& d, std::size_t index, const Value* key, Boxes boxes) {
  const Value *confidence = nullptr, *category = nullptr, *bounding_box = nullptr, *bbox = nullptr;
  for (const auto& [k, v] : d) {
    if (!k.is_str()) continue;
    const std::string& s = k.str_unchecked();
    if (is_key(s, "confidence", 10))
      confidence = &v;
    else if (is_key(s, "category", 8))
      category = &v;
    else if (is_key(s, "bounding_box", 12))
      bounding_box = &v;
    else if (is_key(s, "bbox", 4))
      bbox = &v;
  }
  if (confidence && !confidence->is_numeric() && !confidence->is_null() && !confidence->is_object())
    bad_field(*confidence, "confidence", "a number", index, key);
  if (category && !countable(*category)) bad_field(*category, "category", "a category that can be counted", index, key);
  const Value* box = bounding_box ? bounding_box : bbox;
  if (boxes == Boxes::Checked && box && !box->is_object() && box->truthy()) {
    BoxOptions opt;
    opt.tuples = true;
    if (!read_box_ex(*box, opt).ok())
      bad_field(*box, bounding_box ? "bounding_box" : "bbox", "a box", index, key);
  }
}

}  // namespace

void check_detections(const Value& data, Boxes boxes) {
  auto frame = [boxes](const List& items, const Value* key) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!items[i].is_map()) bad_detection(items[i], i, key);
      check_fields(items[i].as_map(), i, key, boxes);
    }
  };
  if (data.is_list()) {
    frame(data.as_list(), nullptr);
  } else if (labelkit::result_kind(data) == ResultKind::ObjectTracking) {
    for (const auto& [key, value] : data.as_map())
      if (value.is_list()) frame(value.as_list(), &key);
  }
}

namespace {

// Items of a frame that are not maps; TypeError when the frame has items but no map among them.
std::size_t strays_of(const List& items, const Value* key) {
  std::size_t strays = 0;
  for (const Value& v : items) strays += v.is_map() ? 0 : 1;
  if (strays != 0 && strays == items.size()) bad_detection(items.front(), 0, key);
  return strays;
}

// The fields of a frame's maps, named by their place among all its items: checked before the
// items that are not maps are dropped.
void check_fields_of_maps(const List& items, const Value* key, Boxes boxes) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].is_map()) check_fields(items[i].as_map(), i, key, boxes);
}

Value maps_of(const List& items) {
  List out;
  out.reserve(items.size());
  for (const Value& v : items)
    if (v.is_map()) out.push_back(v);
  return Value(std::move(out));
}

}  // namespace

Value without_stray_items(const Value& data, std::size_t& skipped, Boxes boxes) {
  skipped = 0;
  if (data.is_list()) {
    skipped = strays_of(data.as_list(), nullptr);
    if (skipped == 0) return data;
    check_fields_of_maps(data.as_list(), nullptr, boxes);
    return maps_of(data.as_list());
  }
  if (labelkit::result_kind(data) != ResultKind::ObjectTracking) return data;
  for (const auto& [key, value] : data.as_map())
    if (value.is_list()) skipped += strays_of(value.as_list(), &key);
  if (skipped == 0) return data;
  for (const auto& [key, value] : data.as_map())
    if (value.is_list()) check_fields_of_maps(value.as_list(), &key, boxes);
  Map out;
  out.reserve(data.as_map().size());
  for (const auto& [key, value] : data.as_map()) out.append_new(key, value.is_list() ? maps_of(value.as_list()) : value);
  return Value(std::move(out));
}

std::string skipped_items_message(std::size_t skipped) {
  return "Skipped " + std::to_string(skipped) + (skipped == 1 ? " item that is not" : " items that are not") +
         " a detection (a detection is a dict)";
}

}  // namespace orv::utils
