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
  const auto refused = [&id] { return "track_id " + fmt::repr(id) + " cannot name an identity: "; };
  try {
    raise_object_failure();  // an id whose own __hash__ or __eq__ raised: the host's error, named
  } catch (const HostError& e) {
    const std::string text = e.what();
    e.rethrow_with(refused() + (text.empty() ? e.kind() : text));
  }
  if (!id.hashable()) type_error(refused() + "unhashable type: '" + id.type_name() + "'");
  value_error(refused() + "NaN equals nothing, not even itself");
}

}  // namespace orv::pipeline
