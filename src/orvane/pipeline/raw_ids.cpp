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
  if (!id.hashable()) type_error(std::string("unhashable type: '") + id.type_name() + "'");
  value_error("track_id " + fmt::repr(id) + " cannot name an identity: NaN equals nothing, not even itself");
}

}  // namespace orv::pipeline
