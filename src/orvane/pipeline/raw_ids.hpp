// What a use case takes for a caller's id: any value the host can hash, but NaN and a tuple
// holding NaN. NaN equals nothing, not even itself, so such an id would name someone new at each
// sighting (and could never be found again where it was filed).
#pragma once

#include "orvane/core/value.hpp"

namespace orv::pipeline {

bool usable_items(const Value& tuple) noexcept;

// Whether `id` can name an identity.
inline bool usable_id(const Value& id) noexcept {
  switch (id.kind()) {
    case Kind::Real: return id.real_unchecked() == id.real_unchecked();
    case Kind::List:
    case Kind::Set:
    case Kind::Map: return false;
    case Kind::Tuple: return usable_items(id);
    default: return true;
  }
}

// The error for an id that is not usable: TypeError "unhashable type: 'list'" as the host says it,
// or ValueError naming an id that is or holds NaN.
[[noreturn]] void refuse_id(const Value& id);

inline void require_id(const Value& id) {
  if (!usable_id(id)) refuse_id(id);
}

}  // namespace orv::pipeline
