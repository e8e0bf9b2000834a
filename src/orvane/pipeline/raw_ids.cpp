#include "orvane/pipeline/raw_ids.hpp"

#include <string>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::pipeline {

bool usable_items(const Value& tuple) noexcept {
  for (const Value& v : tuple.as_list())
    if (!usable_id(v)) return false;
  return true;
}

void refuse_id(const Value& id) {
  raise_object_failure();  // an id whose own __eq__ raised: the host's error, not "equals nothing"
  const std::string refused = "track_id " + fmt::repr(id) + " cannot name an identity: ";
  if (!id.hashable()) type_error(refused + "unhashable type: '" + id.type_name() + "'");
  value_error(refused + "NaN equals nothing, not even itself");
}

}  // namespace orv::pipeline
