// What a use case takes for a caller's id: any value the host can hash (not a list nor a
// bytearray), but one that is not equal to itself (NaN of any kind: a float, a complex, a Decimal)
// and a tuple holding one. Such an id would name someone new at each sighting (and could never be
// found again where it was filed). A host object is asked for its hash and equality as it is read,
// so that what they raise (a writable memoryview's hash) is the call's error there.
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
    case Kind::Object: {
      const Object* o = id.object_if();
      return !o || o->fits_as_key();
    }
    default: return true;
  }
}

// The error for an id that is not usable, naming it: TypeError "track_id [4] cannot name an
// identity: unhashable type: 'list'" (the host's words for its kind), ValueError for an id that
// is or holds one unequal to itself, or what the id's own hash or equality raised, of its kind,
// its text led the same way (an interrupt passes as it is).
[[noreturn]] void refuse_id(const Value& id);

inline void require_id(const Value& id) {
  if (!usable_id(id)) refuse_id(id);
}

}  // namespace orv::pipeline
