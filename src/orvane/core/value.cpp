#include "orvane/core/value.hpp"

#include <cmath>
#include <cstring>
#include <functional>
#include <new>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv {

std::string Object::repr() const { return std::string("<").append(type_name()).append(" object>"); }

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Null: return "NoneType";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Real: return "float";
    case Kind::Str: return "str";
    case Kind::Bytes: return "bytes";
    case Kind::List: return "list";
    case Kind::Tuple: return "tuple";
    case Kind::Set: return "set";
    case Kind::Map: return "dict";
    case Kind::Object: return "object";
  }
  return "object";
}

namespace {

List dedupe(List items) {
  if (items.size() <= 1) return items;
  Map seen;
  seen.reserve(items.size());
  List out;
  out.reserve(items.size());
  for (auto& v : items) {
    if (!seen.contains(v)) {
      seen.set(v, Value());
      out.push_back(std::move(v));
    }
  }
  return out;
}

[[noreturn]] void wrong_kind(const Value& v, const char* want) {
  type_error(std::string("expected ") + want + ", got " + v.type_name());
}

inline std::size_t mix(std::size_t h) noexcept {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

inline std::size_t hash_int(std::int64_t i) noexcept { return mix(static_cast<std::size_t>(i)); }
inline std::size_t hash_str(std::string_view s) noexcept { return std::hash<std::string_view>{}(s); }

// Exact comparison of an int with a real, as the host does.
bool int_eq_real(std::int64_t i, double d) noexcept {
  if (!std::isfinite(d) || d != std::floor(d)) return false;
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
  return static_cast<std::int64_t>(d) == i;
}

}  // namespace

std::size_t Object::hash() const noexcept { return mix(reinterpret_cast<std::uintptr_t>(this)); }

namespace {
template <class T, class... A>
std::shared_ptr<T> make_payload(A&&... args) {
  return std::allocate_shared<T>(PayloadAllocator<T>(), std::forward<A>(args)...);
}
}  // namespace

Value::Value(List l) : v_(ListBox{make_payload<List>(std::move(l))}) {}
Value::Value(TupleTag, List l) : v_(TupleBox{make_payload<List>(std::move(l))}) {}
Value::Value(SetTag, List items) : v_(SetBox{make_payload<List>(dedupe(std::move(items)))}) {}
Value::Value(Map m) : v_(MapBox{make_payload<Map>(std::move(m))}) {}

const char* Value::type_name() const {
  if (is_object()) {
    thread_local std::string name;
    name = std::get<ObjPtr>(v_)->type_name();
    return name.c_str();
  }
  return kind_name(kind());
}

bool Value::as_bool() const {
  if (!is_bool()) wrong_kind(*this, "bool");
  return std::get<bool>(v_);
}

std::int64_t Value::as_int() const {
  if (is_int()) return std::get<std::int64_t>(v_);
  if (is_bool()) return std::get<bool>(v_) ? 1 : 0;
  wrong_kind(*this, "int");
}

double Value::as_real() const {
  switch (kind()) {
    case Kind::Real: return std::get<double>(v_);
    case Kind::Int: return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
    default: wrong_kind(*this, "float");
  }
}

const std::string& Value::as_str() const& {
  if (!is_str()) wrong_kind(*this, "str");
  return std::get<Str>(v_).s;
}

const std::string& Value::as_bytes() const& {
  if (!is_bytes()) wrong_kind(*this, "bytes");
  return std::get<Bytes>(v_).s;
}

const List& Value::as_list() const& {
  switch (kind()) {
    case Kind::List: return *std::get<ListBox>(v_).p;
    case Kind::Tuple: return *std::get<TupleBox>(v_).p;
    case Kind::Set: return *std::get<SetBox>(v_).p;
    default: wrong_kind(*this, "list");
  }
}

const Map& Value::as_map() const& {
  if (!is_map()) wrong_kind(*this, "dict");
  return *std::get<MapBox>(v_).p;
}

const std::shared_ptr<Object>& Value::as_object() const& {
  if (!is_object()) wrong_kind(*this, "object");
  return std::get<ObjPtr>(v_);
}

List& Value::mut_list() {
  std::shared_ptr<List>* p = nullptr;
  switch (kind()) {
    case Kind::List:
      std::get<ListBox>(v_).detections_fit = false;
      p = &std::get<ListBox>(v_).p;
      break;
    case Kind::Tuple: p = &std::get<TupleBox>(v_).p; break;
    case Kind::Set: p = &std::get<SetBox>(v_).p; break;
    default: wrong_kind(*this, "list");
  }
  if (p->use_count() > 1) *p = make_payload<List>(**p);
  return **p;
}

Map& Value::mut_map() {
  if (!is_map()) wrong_kind(*this, "dict");
  auto& p = std::get<MapBox>(v_).p;
  if (p.use_count() > 1) p = make_payload<Map>(p->clone_for_write());
  return *p;
}

bool Value::truthy() const noexcept {
  switch (kind()) {
    case Kind::Null: return false;
    case Kind::Bool: return std::get<bool>(v_);
    case Kind::Int: return std::get<std::int64_t>(v_) != 0;
    case Kind::Real: return std::get<double>(v_) != 0.0;
    case Kind::Str: return !std::get<Str>(v_).s.empty();
    case Kind::Bytes: return !std::get<Bytes>(v_).s.empty();
    case Kind::List: return !std::get<ListBox>(v_).p->empty();
    case Kind::Tuple: return !std::get<TupleBox>(v_).p->empty();
    case Kind::Set: return !std::get<SetBox>(v_).p->empty();
    case Kind::Map: return !std::get<MapBox>(v_).p->empty();
    case Kind::Object: return true;
  }
  return false;
}

const Value* Value::find(const Value& key) const& noexcept {
  return is_map() ? std::get<MapBox>(v_).p->find(key) : nullptr;
}

Value Value::get(std::string_view key, Value dflt) const {
  const Value* v = find(key);
  return v ? *v : std::move(dflt);
}

std::size_t Value::size() const noexcept {
  switch (kind()) {
    case Kind::Str: return std::get<Str>(v_).s.size();
    case Kind::Bytes: return std::get<Bytes>(v_).s.size();
    case Kind::List: return std::get<ListBox>(v_).p->size();
    case Kind::Tuple: return std::get<TupleBox>(v_).p->size();
    case Kind::Set: return std::get<SetBox>(v_).p->size();
    case Kind::Map: return std::get<MapBox>(v_).p->size();
    default: return 0;
  }
}

bool operator==(const Value& a, const Value& b) noexcept {
  const Kind ka = a.kind(), kb = b.kind();
  // The common cases first: two ints, two texts.
  if (ka == Kind::Int && kb == Kind::Int) return a.int_unchecked() == b.int_unchecked();
  if (ka == Kind::Str && kb == Kind::Str) return a.str_unchecked() == b.str_unchecked();
  if (ka == Kind::Object && kb == Kind::Object) {
    const Object *x = a.object_if(), *y = b.object_if();
    return x == y || (x && y && x->equals(*y));
  }
  if (a.is_numeric() && b.is_numeric()) {
    if (ka == Kind::Real || kb == Kind::Real) {
      if (ka == Kind::Real && kb == Kind::Real) return a.real_unchecked() == b.real_unchecked();
      const Value& r = ka == Kind::Real ? a : b;
      const Value& i = ka == Kind::Real ? b : a;
      return int_eq_real(i.as_int(), r.real_unchecked());
    }
    return a.as_int() == b.as_int();
  }
  if (ka != kb) return false;
  switch (ka) {
    case Kind::Null: return true;
    case Kind::Str: return std::get<Value::Str>(a.v_).s == std::get<Value::Str>(b.v_).s;
    case Kind::Bytes: return std::get<Value::Bytes>(a.v_).s == std::get<Value::Bytes>(b.v_).s;
    case Kind::List:
    case Kind::Tuple: {
      const List& x = a.as_list();
      const List& y = b.as_list();
      if (&x == &y) return true;
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!(x[i] == y[i])) return false;
      return true;
    }
    case Kind::Set: {
      const List& x = a.as_list();
      const List& y = b.as_list();
      if (x.size() != y.size()) return false;
      Map idx;
      for (const auto& v : y) idx.set(v, Value());
      for (const auto& v : x)
        if (!idx.contains(v)) return false;
      return true;
    }
    case Kind::Map: return a.as_map() == b.as_map();
    default: return false;  // objects: compared above
  }
}

bool Value::hashable() const noexcept {
  switch (kind()) {
    case Kind::List:
    case Kind::Set:
    case Kind::Map: return false;
    case Kind::Tuple:
      for (const auto& v : as_list())
        if (!v.hashable()) return false;
      return true;
    case Kind::Object: {
      const Object* o = object_if();
      return !o || o->hashable();
    }
    default: return true;
  }
}

std::size_t Value::hash() const noexcept {
  switch (kind()) {
    case Kind::Null: return 0x9e3779b97f4a7c15ULL;
    case Kind::Bool: return hash_int(std::get<bool>(v_) ? 1 : 0);
    case Kind::Int: return hash_int(std::get<std::int64_t>(v_));
    case Kind::Real: {
      double d = std::get<double>(v_);
      if (std::isfinite(d) && d == std::floor(d) && d >= -9223372036854775808.0 &&
          d < 9223372036854775808.0)
        return hash_int(static_cast<std::int64_t>(d));
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      return mix(bits);
    }
    case Kind::Str: return hash_str(std::get<Str>(v_).s);
    case Kind::Bytes: return mix(hash_str(std::get<Bytes>(v_).s) + 0x51);
    case Kind::Tuple: {
      std::size_t h = 0x345678;
      for (const auto& v : as_list()) h = mix(h ^ (v.hash() + 0x9e3779b9 + (h << 6)));
      return h;
    }
    case Kind::Object: {
      const Object* o = std::get<ObjPtr>(v_).get();
      return o ? o->hash() : 0;
    }
    default: return 0;
  }
}

// ---------------------------------------------------------------- Map

Map::Map(std::initializer_list<Entry> items) {
  entries_.reserve(items.size());
  for (const auto& [k, v] : items) set(k, v);
}

void Map::build_index() const {
  std::size_t cap = 16;
  while (cap < entries_.size() * 2) cap <<= 1;
  slots_.assign(cap, -1);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_insert(i);
}

void Map::index_insert(std::size_t pos) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = entries_[pos].first.hash() & mask;
  while (slots_[s] >= 0) s = (s + 1) & mask;
  slots_[s] = static_cast<std::int32_t>(pos);
}

std::ptrdiff_t Map::index_of(const Value& key) const noexcept {
  if (key.is_str()) return index_of(std::string_view(key.str_unchecked()));
  if (const Object* o = key.object_if()) {
    // Objects that compare by content: the same object is found without asking it.
    auto same = [o](const Value& k) {
      const Object* p = k.object_if();
      return p && (p == o || o->equals(*p));
    };
    if (entries_.size() < kIndexFrom) {
      for (std::size_t i = 0; i < entries_.size(); ++i)
        if (same(entries_[i].first)) return static_cast<std::ptrdiff_t>(i);
      return -1;
    }
    if (slots_.empty()) build_index();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = o->hash() & mask; slots_[s] >= 0; s = (s + 1) & mask)
      if (same(entries_[slots_[s]].first)) return slots_[s];
    return -1;
  }
  if (entries_.size() < kIndexFrom) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == key) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
  if (slots_.empty()) build_index();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = key.hash() & mask; slots_[s] >= 0; s = (s + 1) & mask)
    if (entries_[slots_[s]].first == key) return slots_[s];
  return -1;
}

namespace {
// Most lookups miss on length or first byte; memcmp only for the rest.
inline bool same_text(const Value& k, std::string_view key) noexcept {
  if (!k.is_str()) return false;
  const std::string& s = k.str_unchecked();
  return s.size() == key.size() && (key.empty() || (s[0] == key[0] && std::memcmp(s.data(), key.data(), key.size()) == 0));
}
}  // namespace

std::ptrdiff_t Map::index_of(std::string_view key) const noexcept {
  if (entries_.size() < kIndexFrom) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (same_text(entries_[i].first, key)) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
  if (slots_.empty()) build_index();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash_str(key) & mask; slots_[s] >= 0; s = (s + 1) & mask)
    if (same_text(entries_[slots_[s]].first, key)) return slots_[s];
  return -1;
}

const Value* Map::find(const Value& key) const& noexcept {
  auto i = index_of(key);
  return i < 0 ? nullptr : &entries_[i].second;
}
const Value* Map::find_indexed(std::string_view key) const noexcept {
  auto i = index_of(key);
  return i < 0 ? nullptr : &entries_[i].second;
}
Value* Map::find(const Value& key) & noexcept {
  auto i = index_of(key);
  return i < 0 ? nullptr : &entries_[i].second;
}


const Value& Map::at(const Value& key) const& {
  if (const Value* v = find(key)) return *v;
  key_error(key);
}
const Value& Map::at(std::string_view key) const& {
  if (const Value* v = find(key)) return *v;
  key_error(Value(key));
}

Value Map::get(std::string_view key, Value dflt) const {
  const Value* v = find(key);
  return v ? *v : std::move(dflt);
}

Map Map::clone_for_write() const {
  Map copy;
  // A map is cloned to be written to, often to gain a key: room for one more.
  copy.entries_.reserve(entries_.size() + 1);
  copy.entries_.insert(copy.entries_.end(), entries_.begin(), entries_.end());
  copy.slots_ = slots_;
  return copy;
}

Value& Map::set(Value key, Value value) {
  auto i = index_of(key);
  if (i >= 0) return entries_[i].second = std::move(value);
  append_new(std::move(key), std::move(value));
  return entries_.back().second;
}

void Map::append_new(Value key, Value value) {
  make_room();
  entries_.emplace_back(std::move(key), std::move(value));
  note_appended();
}

void Map::append_new(std::string_view key, Value value) {
  make_room();
  entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(std::move(value)));
  note_appended();
}

void Map::append_new(std::string key, Value value) {
  make_room();
  entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                        std::forward_as_tuple(std::move(value)));
  note_appended();
}

void Map::make_room() {
  // Maps built entry by entry hold a handful of entries: one allocation instead of four.
  if (entries_.capacity() == 0) entries_.reserve(8);
}

void Map::note_appended() {
  // The hash index is built by the first lookup that needs it (maps made for output are
  // often never searched); once built it is kept up to date.
  if (slots_.empty()) return;
  if (entries_.size() * 2 > slots_.size())
    build_index();
  else
    index_insert(entries_.size() - 1);
}

Value& Map::set(std::string_view key, Value value) {
  auto i = index_of(key);
  if (i >= 0) return entries_[i].second = std::move(value);
  append_new(key, std::move(value));
  return entries_.back().second;
}

Value& Map::operator[](const Value& key) {
  if (Value* v = find(key)) return *v;
  append_new(key, Value());
  return entries_.back().second;
}
Value& Map::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  append_new(key, Value());
  return entries_.back().second;
}

bool Map::erase(const Value& key) {
  auto i = index_of(key);
  if (i < 0) return false;
  entries_.erase(entries_.begin() + i);
  slots_.clear();
  return true;
}
bool Map::erase(std::string_view key) {
  auto i = index_of(key);
  if (i < 0) return false;
  entries_.erase(entries_.begin() + i);
  slots_.clear();
  return true;
}

void Map::clear() noexcept {
  entries_.clear();
  slots_.clear();
}

List Map::keys() const {
  List out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}
List Map::values() const {
  List out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.second);
  return out;
}

bool operator==(const Map& a, const Map& b) noexcept {
  if (&a == &b) return true;
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    const Value* o = b.find(k);
    if (!o || !(*o == v)) return false;
  }
  return true;
}

const Value& empty_list_value() noexcept {
  static const Value v{List{}};
  return v;
}
const Value& empty_map_value() noexcept {
  static const Value v{Map{}};
  return v;
}

bool identical(const Value& a, const Value& b) noexcept {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Real: {
      const double x = a.real_unchecked(), y = b.real_unchecked();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Kind::List:
    case Kind::Tuple:
    case Kind::Set: {
      const List& x = a.as_list();
      const List& y = b.as_list();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!identical(x[i], y[i])) return false;
      return true;
    }
    case Kind::Map: {
      const Map& x = a.as_map();
      const Map& y = b.as_map();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!identical(x.at_index(i).first, y.at_index(i).first) || !identical(x.at_index(i).second, y.at_index(i).second))
          return false;
      return true;
    }
    default: return a == b;
  }
}

// ---------------------------------------------------------------- errors

void raise(const char* kind, const std::string& message) { throw HostError(kind, message); }

void key_error(const Value& key) { throw KeyErrorWithKey(std::make_shared<const Value>(key), fmt::repr(key)); }

std::string error_kind(const std::exception& e) {
  if (auto* h = dynamic_cast<const HostError*>(&e)) return h->kind();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
  return "RuntimeError";
}

}  // namespace orv
