// Host-behaving helpers the parts of people counting share (internal to headtally*.cpp).
#pragma once

#include <cstring>
#include <optional>
#include <string>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/value.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/zones.hpp"
#include "orvane/utils/box.hpp"

namespace orv::usecases::headtally_detail {

using pipeline::num_ge;

// Membership of `v` in a container value, as the host's `in`.
inline bool contains(const Value& container, const Value& v) {
  if (container.is_map()) return container.as_map().contains(v);
  if (container.is_sequence() || container.is_set()) {
    for (const Value& x : container.as_list())
      if (x == v) return true;
    return false;
  }
  if (container.is_str()) {
    if (!v.is_str()) type_error("'in <string>' requires string as left operand, not " + std::string(v.type_name()));
    return container.as_str().find(v.as_str()) != std::string::npos;
  }
  type_error(std::string("argument of type '") + container.type_name() + "' is not iterable");
}

// Equal texts: lengths first, then the bytes (the library's compare is not made inline).
inline bool same_text(const std::string& a, const std::string& b) noexcept {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// contains() for a container that is a sequence, a set or a map: a text is compared with the
// texts of a sequence or set directly (nothing else equals a text).
inline bool people_include(const Value& people, const Value& v) {
  if (v.is_str() && (people.is_sequence() || people.is_set())) {
    const std::string& s = v.str_unchecked();
    for (const Value& x : people.as_list())
      if (x.is_str() && same_text(x.str_unchecked(), s)) return true;
    return false;
  }
  return contains(people, v);
}

inline void set_add(Map& set, const Value& v) {
  if (!v.hashable()) type_error(std::string("unhashable type: '") + v.type_name() + "'");
  set[v];  // inserted (as null) when absent
}

inline Value set_items(const Value& set) { return set.is_map() ? Value(set.as_map().keys()) : Value(List{}); }

inline std::int64_t int_of(const Value* v) { return v && (v->is_int() || v->is_bool()) ? v->as_int() : 0; }

// Entry of a list piece: its first element, or a new empty map.
inline Value entry_of(const Value& list) {
  if (list.is_list() && !list.as_list().empty()) return list.as_list().front();
  return Value(Map{});
}

// The box of a detection: "bounding_box" when present (even null), else "bbox", else none.
inline const Value* box_of(const Map& d) {
  if (const Value* b = d.find("bounding_box")) return b;
  return d.find("bbox");
}
const Value* box_of(const Map&&) = delete;

// Readable corners of a box, or nullopt (a box that cannot be read is no box); a coordinate
// that is not a number fails.
inline std::optional<utils::Box> corners(const Value& box) {
  utils::BoxRead r = utils::read_box_ex(box);
  if (r.form == utils::BoxForm::None) return std::nullopt;
  if (r.bad) utils::throw_bad_coordinate(*r.bad);
  return r.box;
}

inline std::string id_text(const Value& id) { return fmt::str(id); }

}  // namespace orv::usecases::headtally_detail

// The helpers as the split files name them.
namespace orv::usecases {
using headtally_detail::box_of;
using headtally_detail::contains;
using headtally_detail::corners;
using headtally_detail::entry_of;
using headtally_detail::id_text;
using headtally_detail::int_of;
using headtally_detail::num_ge;
using headtally_detail::people_include;
using headtally_detail::same_text;
using headtally_detail::set_add;
using headtally_detail::set_items;
}  // namespace orv::usecases
