// The shape of model output as every use case and the tracker read it: a detection is a map; a
// frame is a list of detections; a batch maps frame keys to frames. A detection of another shape
// (a detector's row of numbers, a text, ...) is a TypeError that names it, shows what it is and
// lists the forms a detection takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "orvane/core/value.hpp"

namespace orv::utils {

// The forms a detection takes, as error messages list them.
extern const char* const kDetectionForms;
// A value as error messages show it: its text form, cut short when long.
std::string shown(const Value& v);

// TypeError for the detection at `index` of a frame (of the batch entry `frame_key` when given).
[[noreturn]] void bad_detection(const Value& detection, std::size_t index, const Value* frame_key = nullptr);

// TypeError (ValueError for NaN) for the field `field` of the detection at `index`, which is not
// `wanted`: names the field and the detection and shows the value.
[[noreturn]] void bad_field(const Value& value, const char* field, const char* wanted, std::size_t index,
                            const Value* frame_key = nullptr);

// Checks the detections of model output: each item of a list, and each item of the lists that a
// frame-keyed map holds, is a map whose "confidence" is a number (or null) and whose "category"
// can be counted (not a list, map, set, bytes, bytearray or NaN). Its box is read where it is used
// (a box in no form is no box there). Other output (null, a classification map, a batch entry that
// is not a list, values that are neither list nor map) is left to the use case.
// A list noted by Value::note_detections_fit is taken as it is.
void check_detections(const Value& data);

// Bits of the lengths (n % 64) of the keys of the checked fields: "confidence" and "category".
constexpr std::uint64_t kConfidenceField = 1u << 10, kCategoryField = 1u << 8;
constexpr std::uint64_t kCheckedFields = kConfidenceField | kCategoryField;
// By kind, the lengths of the checked fields that may refuse a value of that kind: a NaN is no
// category, a text no confidence; a container is looked at for both, an object for both (as a
// category it may be unequal to itself, and it may stand for a text).
inline constexpr std::uint64_t kFieldSuspects[11] = {
    0,                 // null
    0,                 // bool
    0,                 // int
    kCategoryField,    // real
    kConfidenceField,  // str
    kCheckedFields,    // bytes
    kCheckedFields,    // list
    kCheckedFields,    // tuple
    kCheckedFields,    // set
    kCheckedFields,    // map
    kCheckedFields,    // object
};
// The lengths of the checked fields that may refuse `value`: a key of a length whose bit is clear
// names no checked field that refuses it (nearly every entry is passed on that alone).
inline std::uint64_t field_suspects(const Value& value) noexcept {
  return kFieldSuspects[static_cast<unsigned>(value.kind())];
}
// Whether a value passes the field check as a detection's category, as far as can be told
// without asking a host object or reading a tuple's items (false for those: the check tells).
inline bool category_fits(const Value& v) noexcept {
  return v.is_str() || v.is_null() || v.is_bool() || v.is_int() || (v.is_real() && v.real_unchecked() == v.real_unchecked());
}
// A host object that is no text the host could not give as UTF-8 (left to the use case).
inline bool other_object(const Value& v) noexcept {
  const Object* o = v.object_if();
  return v.is_object() && !(o && o->stands_for_text());
}
// Whether a value passes the field check as a detection's confidence: a number, null or a host
// object (left to the use case).
inline bool confidence_fits(const Value& v) noexcept { return v.is_numeric() || v.is_null() || other_object(v); }
// Whether a detection's entry of text key `key` passes the field check, as far as can be told
// without asking a host object (one as category is asked by the check whether it equals itself).
bool field_fits(const std::string& key, const Value& value) noexcept;
inline bool entry_fits(const std::string& key, const Value& value) noexcept {
  return !(field_suspects(value) >> (key.size() & 63) & 1) || field_fits(key, value);
}

// Model output without the items of its frames that are not maps, for the use cases that skip
// them; `skipped` counts them. A frame with items of which none is a map (a detector's array of
// rows) is not skipped: it fails as check_detections does. When items are skipped, the fields of
// the maps are checked as check_detections checks them, naming each by its place in the caller's
// frame. Returns `data` itself when nothing is skipped, else a new value (the caller's is never
// changed).
Value without_stray_items(const Value& data, std::size_t& skipped);
// The warning that `skipped` items were skipped.
std::string skipped_items_message(std::size_t skipped);

}  // namespace orv::utils
