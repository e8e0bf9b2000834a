#include "orvane/utils/detections.hpp"

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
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

void check_detections(const Value& data) {
  auto frame = [](const List& items, const Value* key) {
    for (std::size_t i = 0; i < items.size(); ++i)
      if (!items[i].is_map()) bad_detection(items[i], i, key);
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

Value maps_of(const List& items) {
  List out;
  out.reserve(items.size());
  for (const Value& v : items)
    if (v.is_map()) out.push_back(v);
  return Value(std::move(out));
}

}  // namespace

Value without_stray_items(const Value& data, std::size_t& skipped) {
  skipped = 0;
  if (data.is_list()) {
    skipped = strays_of(data.as_list(), nullptr);
    return skipped ? maps_of(data.as_list()) : data;
  }
  if (labelkit::result_kind(data) != ResultKind::ObjectTracking) return data;
  for (const auto& [key, value] : data.as_map())
    if (value.is_list()) skipped += strays_of(value.as_list(), &key);
  if (skipped == 0) return data;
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
