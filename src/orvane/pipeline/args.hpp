// Argument kind checks of the use-case operations: a TypeError naming the argument,
// "Argument 'frame_id' has incorrect type (expected str, got int)".
#pragma once

#include <string>

#include "orvane/core/errors.hpp"
#include "orvane/core/value.hpp"
#include "orvane/utils/detections.hpp"

namespace orv::pipeline {

[[noreturn]] inline void bad_argument(const char* name, const char* expected, const Value& got) {
  type_error(std::string("Argument '") + name + "' has incorrect type (expected " + expected + ", got " +
             got.type_name() + ")");
}
inline void require_map(const Value& v, const char* name) {
  if (!v.is_map()) bad_argument(name, "dict", v);
}
inline void require_list(const Value& v, const char* name) {
  if (!v.is_list()) bad_argument(name, "list", v);
}
inline void require_str(const Value& v, const char* name) {
  if (!v.is_str()) bad_argument(name, "str", v);
}
inline void require_int(const Value& v, const char* name) {
  if (!v.is_int()) bad_argument(name, "int", v);
}
inline void require_map_or_null(const Value& v, const char* name) {
  if (!v.is_null() && !v.is_map()) bad_argument(name, "dict", v);
}
// Model output is a list, a map or null; anything else cannot be read (never zero counts). Its
// detections are maps, their fields checked as utils::check_detections checks them.
inline void require_model_output(const Value& data) {
  if (!data.is_null() && !data.is_list() && !data.is_map()) bad_argument("data", "list or dict", data);
  utils::check_detections(data);
}
inline void require_str_or_null(const Value& v, const char* name) {
  if (!v.is_null() && !v.is_str()) bad_argument(name, "str", v);
}

}  // namespace orv::pipeline
