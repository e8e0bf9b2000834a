#include "orvane/utils/labelkit.hpp"

#include <string>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/release.hpp"

namespace orv::utils {

namespace labelkit {

ResultKind result_kind(const Value& results) noexcept {
  if (results.is_list()) {
    const List& items = results.as_list();
    if (!items.empty() && items.front().is_map() && items.front().find("activity"))
      return ResultKind::ActivityRecognition;
    return ResultKind::Detection;
  }
  if (results.is_map()) {
    const Map& m = results.as_map();
    if (m.contains("category") && m.contains("confidence")) return ResultKind::Classification;
    if (m.empty()) return ResultKind::ObjectTracking;
    for (const auto& [k, v] : m)
      if (v.is_list()) return ResultKind::ObjectTracking;
  }
  return ResultKind::Other;
}

const char* result_kind_name(ResultKind k) noexcept {
  switch (k) {
    case ResultKind::Detection: return "detection";
    case ResultKind::Classification: return "classification";
    case ResultKind::ObjectTracking: return "object_tracking";
    case ResultKind::ActivityRecognition: return "activity_recognition";
    case ResultKind::Other: break;
  }
  return "";
}

}  // namespace labelkit

namespace {

// The label for `v` when it is an integer (a bool counts as 0/1) held by the table.
inline const Value* label_for(const Map& table, const Value& v) noexcept {
  if (!v.is_int() && !v.is_bool()) return nullptr;
  return table.find(v);
}
const Value* label_for(const Map&&, const Value&) = delete;

const Map& checked_map(const Value& v, const char* what) {
  if (!v.is_map()) type_error(std::string(what) + " must be a dict, got " + v.type_name());
  return v.as_map();
}
const Map& checked_map(const Value&&, const char*) = delete;

// One detection list; returns `list` itself (shared) when no entry changes.
Value map_detection_list(const Value& list, const Map& table) {
  if (!list.is_list()) type_error(std::string("results must be a list, got ") + list.type_name());
  const List& in = list.as_list();
  List out;
  ReleaseOnInterrupt hand_over(out);  // what an interrupt cuts off is freed apart
  bool changed = false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    check_interrupts();
    const Value& det = in[i];
    const Value* label = nullptr;
    std::size_t at = 0;  // position of "category" in the entry
    if (det.is_map()) {
      const Map& m = det.as_map();
      for (; at < m.size(); ++at) {
        const Value& k = m.at_index(at).first;
        if (k.is_str() && k.as_str() == "category") {
          label = label_for(table, m.at_index(at).second);
          break;
        }
      }
    } else if (!det.is_list() && !det.is_set()) {
      attribute_error(std::string("'") + det.type_name() + "' object has no attribute 'copy'");
    }
    if (!label) {
      if (changed) out.push_back(det);
      continue;
    }
    if (!changed) {
      out.reserve(in.size());
      out.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
    Value copy = det;
    (copy.mut_map().begin() + static_cast<std::ptrdiff_t>(at))->second = *label;  // one-level copy
    out.push_back(std::move(copy));
  }
  return changed ? Value(std::move(out)) : list;
}

Value map_classification(const Value& results, const Map& table) {
  const Map& in = checked_map(results, "results");
  Value out = results;
  Map* m = nullptr;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const Value* label = label_for(table, in.at_index(i).second);
    if (!label) continue;
    if (!m) m = &out.mut_map();
    (m->begin() + static_cast<std::ptrdiff_t>(i))->second = *label;
  }
  return out;
}

Value map_tracking(const Value& results, const Map& table) {
  const Map& in = checked_map(results, "results");
  Value out = results;
  Map* m = nullptr;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const Value& frame = in.at_index(i).second;
    if (!frame.is_list()) continue;
    Value mapped = map_detection_list(frame, table);
    if (m == nullptr && &mapped.as_list() == &frame.as_list()) continue;  // nothing mapped
    if (!m) m = &out.mut_map();
    (m->begin() + static_cast<std::ptrdiff_t>(i))->second = std::move(mapped);
  }
  return out;
}

Value dispatch(const Value& results, const Map& table) {
  if (table.empty()) return results;
  switch (labelkit::result_kind(results)) {
    case ResultKind::Detection: return map_detection_list(results, table);
    case ResultKind::Classification: return map_classification(results, table);
    case ResultKind::ObjectTracking: return map_tracking(results, table);
    case ResultKind::ActivityRecognition: return map_detection_list(results, table);
    case ResultKind::Other: break;
  }
  return results;
}

}  // namespace

CategoryMappingLibrary::CategoryMappingLibrary(Value index_to_category) {
  if (index_to_category.is_null()) {
    mapping_ = Value(Map{});
  } else if (index_to_category.is_map()) {
    mapping_ = std::move(index_to_category);
  } else {
    type_error(std::string("index_to_category must be a dict or None, got ") +
               index_to_category.type_name());
  }
}

Value CategoryMappingLibrary::map_results(const Value& results) const {
  return dispatch(results, mapping_.as_map());
}
Value CategoryMappingLibrary::map_detection_results(const Value& results) const {
  return map_detection_list(results, mapping_.as_map());
}
Value CategoryMappingLibrary::map_activity_results(const Value& results) const {
  return map_detection_list(results, mapping_.as_map());
}
Value CategoryMappingLibrary::map_classification_results(const Value& results) const {
  return map_classification(results, mapping_.as_map());
}
Value CategoryMappingLibrary::map_tracking_results(const Value& results) const {
  return map_tracking(results, mapping_.as_map());
}

Value apply_category_mapping(const Value& results, const Value& index_to_category) {
  return dispatch(results, checked_map(index_to_category, "index_to_category"));
}

CategoryMappingLibrary create_category_mapper(const Value& index_to_category) {
  checked_map(index_to_category, "index_to_category");
  return CategoryMappingLibrary(index_to_category);
}

}  // namespace orv::utils
