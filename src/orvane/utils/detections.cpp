#include "orvane/utils/detections.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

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

namespace {

// A NaN real, a host object not equal to itself (a NaN of another type), or a tuple holding one.
bool unequal_to_itself(const Value& v) noexcept {
  switch (v.kind()) {
    case Kind::Real: return std::isnan(v.real_unchecked());
    case Kind::Object: {
      const Object* o = v.object_if();
      return o && !o->equals(*o);
    }
    case Kind::Tuple:
      for (const Value& item : v.as_list())
        if (unequal_to_itself(item)) return true;
      return false;
    default: return false;
  }
}

}  // namespace

void bad_field(const Value& value, const char* field, const char* wanted, std::size_t index, const Value* frame_key) {
  std::string msg = std::string("'") + field + "' of detection " + std::to_string(index);
  if (frame_key) msg += " of frame " + fmt::repr(*frame_key);
  msg += std::string(" is not ") + wanted + ": got " + value.type_name() + " " + shown(value);
  // NaN of any kind, or a tuple holding one: the kind is right, the value equals nothing.
  if (unequal_to_itself(value)) value_error(msg + ", which equals nothing, not even itself");
  type_error(msg + "; " + kDetectionForms);
}

namespace {

// The first sizeof(W) bytes at p, and a text of that many as the same word.
template <class W>
W word(const char* p) noexcept {
  W w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
template <class W, std::size_t N>
constexpr W lit(const char (&s)[N]) noexcept {
  static_assert(N == sizeof(W) + 1);
  W w = 0;
  for (std::size_t i = sizeof(W); i-- > 0;) w = w << 8 | static_cast<unsigned char>(s[i]);
  return w;
}
std::uint64_t word8(const char* p) noexcept { return word<std::uint64_t>(p); }
std::uint32_t word4(const char* p) noexcept { return word<std::uint32_t>(p); }
constexpr auto kConfiden = lit<std::uint64_t>("confiden"), kCategory = lit<std::uint64_t>("category");
constexpr auto kEnce = lit<std::uint32_t>("ence");

enum class Field : std::uint8_t { Other, Confidence, Category };

// Which of the checked fields a key names: whole words of it against the names (the texts are at
// least as long as each load).
inline Field field_named(const std::string& s) noexcept {
  const char* c = s.data();
  switch (s.size()) {
    case 10: return word8(c) == kConfiden && word4(c + 6) == kEnce ? Field::Confidence : Field::Other;
    case 8: return word8(c) == kCategory ? Field::Category : Field::Other;
    default: return Field::Other;
  }
}

// A category that can be counted: a value the host can hash (a bytearray it cannot) that equals
// itself (None included), bytes aside. A host object is asked both, as counting it would; what
// its own methods raise ends the call here.
bool countable(const Value& c) {
  switch (c.kind()) {
    case Kind::Real: return c.real_unchecked() == c.real_unchecked();
    case Kind::Bytes:
    case Kind::List:
    case Kind::Set:
    case Kind::Map: return false;
    case Kind::Tuple:
      for (const Value& item : c.as_list())
        if (!countable(item) && !item.is_bytes()) return false;
      return true;
    case Kind::Object: {
      const Object* o = c.object_if();
      if (!o) return true;
      const bool fits = o->fits_as_key();
      raise_object_failure();
      return fits;
    }
    default: return true;
  }
}

// A detection's fields that every use case reads, checked for their kind: one pass over its keys.
void check_fields_fully(const Map& d, std::size_t index, const Value* key) {
  const Value *confidence = nullptr, *category = nullptr;
  for (const auto& [k, v] : d) {
    if (!k.is_str()) continue;
    switch (field_named(k.str_unchecked())) {
      case Field::Confidence: confidence = &v; break;
      case Field::Category: category = &v; break;
      case Field::Other: break;
    }
  }
  if (confidence && !confidence_fits(*confidence)) bad_field(*confidence, "confidence", "a number", index, key);
  if (category && !category->is_str() && !countable(*category))
    bad_field(*category, "category", "a category that can be counted", index, key);
}

}  // namespace

bool field_fits(const std::string& key, const Value& v) noexcept {
  switch (field_named(key)) {
    case Field::Confidence: return confidence_fits(v);
    case Field::Category: return category_fits(v);
    case Field::Other: return true;
  }
  return true;
}

namespace {

// Nearly every detection passes on the kinds of its values: the full check runs for the others.
void check_fields(const Map& d, std::size_t index, const Value* key) {
  for (const auto& [k, v] : d)
    if (k.is_str() && !entry_fits(k.str_unchecked(), v)) return check_fields_fully(d, index, key);
}

}  // namespace

void check_detections(const Value& data) {
  auto frame = [](const List& items, const Value* key) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!items[i].is_map()) bad_detection(items[i], i, key);
      check_fields(items[i].as_map(), i, key);
    }
  };
  if (data.is_list()) {
    if (!data.detections_fit()) frame(data.as_list(), nullptr);
  } else if (labelkit::result_kind(data) == ResultKind::ObjectTracking) {
    for (const auto& [key, value] : data.as_map())
      if (value.is_list() && !value.detections_fit()) frame(value.as_list(), &key);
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
void check_fields_of_maps(const List& items, const Value* key) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].is_map()) check_fields(items[i].as_map(), i, key);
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
  if (data.detections_fit()) return data;  // all maps
  if (data.is_list()) {
    skipped = strays_of(data.as_list(), nullptr);
    if (skipped == 0) return data;
    check_fields_of_maps(data.as_list(), nullptr);
    return maps_of(data.as_list());
  }
  if (labelkit::result_kind(data) != ResultKind::ObjectTracking) return data;
  for (const auto& [key, value] : data.as_map())
    if (value.is_list() && !value.detections_fit()) skipped += strays_of(value.as_list(), &key);
  if (skipped == 0) return data;
  for (const auto& [key, value] : data.as_map())
    if (value.is_list()) check_fields_of_maps(value.as_list(), &key);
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
