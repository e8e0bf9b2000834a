// The dynamic value that crosses the library boundary.
//
// Kinds: null, bool, int (64-bit), real, string, bytes, list, tuple, set, map, object.
// Maps keep insertion order; keys compare as the host compares them (1, 1.0 and true are
// one key, "1" is another). Containers are shared copy-on-write, so copying a Value is cheap
// and the mutable accessors clone only when the payload is shared.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orv {

class Value;
class Map;

// Memory for the containers values share (maps, lists and their items). A frame makes and drops
// hundreds of these blocks, more than the general heap keeps at hand: each thread keeps the small
// blocks it frees for its next allocations of the same size.
void* payload_alloc(std::size_t bytes);
void payload_free(void* p, std::size_t bytes) noexcept;
// From now on the calling thread keeps no freed blocks: they go back to the heap (a thread that
// only frees what others made).
void payload_keep_none() noexcept;

template <class T>
struct PayloadAllocator {
  using value_type = T;
  PayloadAllocator() noexcept = default;
  template <class U>
  PayloadAllocator(const PayloadAllocator<U>&) noexcept {}  // NOLINT: rebinding
  T* allocate(std::size_t n) { return static_cast<T*>(payload_alloc(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { payload_free(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PayloadAllocator<U>&) const noexcept {
    return true;
  }
};

using List = std::vector<Value, PayloadAllocator<Value>>;

// Opaque host or core object carried inside a Value (configuration records, host handles).
class Object {
 public:
  virtual ~Object() = default;
  // The host's type name ("PeopleCountingConfig", "ProcessingContext", ...).
  virtual std::string type_name() const = 0;
  // Host str() of the object.
  virtual std::string repr() const;
  // Objects that compare by content override both (else an object equals only itself).
  virtual bool equals(const Object& other) const noexcept { return this == &other; }
  virtual std::size_t hash() const noexcept;
  // Whether the host can hash the object (a bytearray cannot): one that cannot is no map key.
  virtual bool hashable() const noexcept { return true; }
  // Whether the object can be a key that is found again: the host can hash it and it equals
  // itself. A host object is asked for its hash and then its equality, as a table of the host's
  // would ask; what its own method raised is kept for raise_object_failure, and the answer is false.
  virtual bool fits_as_key() const noexcept { return hashable() && equals(*this); }
  // The text the host is shown for an object that stands for one (none for most objects).
  virtual std::optional<std::string> host_text() const { return std::nullopt; }
  // A host text carried as it is (one the host cannot give as UTF-8): a text, of the kind a check
  // reads.
  virtual bool stands_for_text() const noexcept { return false; }
};

enum class Kind : std::uint8_t { Null, Bool, Int, Real, Str, Bytes, List, Tuple, Set, Map, Object };

// Host type name of a kind: "NoneType", "bool", "int", "float", "str", "bytes", "list", ...
const char* kind_name(Kind k);

struct BytesTag {};
struct TupleTag {};
struct SetTag {};

class Value {
 public:
  Value() noexcept : v_() {}
  Value(std::nullptr_t) noexcept : v_() {}
  // Null, bools and numbers are copied without a visit of the payload's kinds: most values are.
  Value(const Value& o) {
    if (o.scalar())
      init_scalar(o);
    else
      ::new (&v_) Payload(o.v_);
  }
  Value(Value&& o) noexcept {
    if (o.scalar())
      init_scalar(o);
    else
      ::new (&v_) Payload(std::move(o.v_));
  }
  ~Value() {
    if (!scalar()) v_.~Payload();
  }
  Value& operator=(const Value& o) {
    // Over a scalar, a shared payload (containers, objects) is copied in place: that cannot throw.
    if (scalar() && o.v_.index() >= 6) {
      ::new (&v_) Payload(o.v_);
      return *this;
    }
    return *this = Value(o);
  }
  Value& operator=(Value&& o) noexcept {
    if (o.scalar()) {
      // Read before this payload goes: o may live inside it.
      Value kept;
      kept.init_scalar(o);
      if (!scalar()) v_.~Payload();
      init_scalar(kept);
    } else if (scalar()) {
      ::new (&v_) Payload(std::move(o.v_));
    } else if (v_.index() == o.v_.index()) {
      if (this != &o) v_ = std::move(o.v_);
    } else {
      Payload kept(std::move(o.v_));  // o may live inside this payload too
      v_.~Payload();
      ::new (&v_) Payload(std::move(kept));
    }
    return *this;
  }
  Value(bool b) noexcept : v_(b) {}
  Value(int i) noexcept : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) noexcept : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) noexcept : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned i) noexcept : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long i) noexcept : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long long i) noexcept : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) noexcept : v_(d) {}
  Value(float d) noexcept : v_(static_cast<double>(d)) {}
  // Texts are made in place, inside the payload.
  Value(const char* s) : v_(std::in_place_index<4>, std::string_view(s)) {}
  Value(std::string s) : v_(std::in_place_index<4>, std::move(s)) {}
  Value(std::string_view s) : v_(std::in_place_index<4>, s) {}
  Value(BytesTag, std::string b) : v_(Bytes{std::move(b)}) {}
  Value(List l);
  Value(TupleTag, List l);
  Value(SetTag, List items);  // duplicates (host equality) dropped, first kept
  Value(Map m);
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  Value(std::shared_ptr<T> o) : v_(ObjPtr(std::move(o))) {}

  static Value bytes(std::string b) { return Value(BytesTag{}, std::move(b)); }
  static Value tuple(List l) { return Value(TupleTag{}, std::move(l)); }
  static Value set(List items) { return Value(SetTag{}, std::move(items)); }
  static Value list(std::initializer_list<Value> l);
  static Value map(std::initializer_list<std::pair<Value, Value>> items);

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  const char* type_name() const;  // host type name (an object's own name for objects)

  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_int() const noexcept { return kind() == Kind::Int; }
  bool is_real() const noexcept { return kind() == Kind::Real; }
  // int or real (not bool)
  bool is_number() const noexcept { return is_int() || is_real(); }
  // int, real or bool: what the host's arithmetic accepts
  bool is_numeric() const noexcept { return is_int() || is_real() || is_bool(); }
  bool is_str() const noexcept { return kind() == Kind::Str; }
  bool is_bytes() const noexcept { return kind() == Kind::Bytes; }
  bool is_list() const noexcept { return kind() == Kind::List; }
  bool is_tuple() const noexcept { return kind() == Kind::Tuple; }
  // list or tuple
  bool is_sequence() const noexcept { return is_list() || is_tuple(); }
  bool is_set() const noexcept { return kind() == Kind::Set; }
  bool is_map() const noexcept { return kind() == Kind::Map; }
  bool is_object() const noexcept { return kind() == Kind::Object; }

  // Checked accessors: a wrong kind throws TypeError.
  // The reference and pointer accessors refuse a temporary (a value returned by get() or by a
  // function): its payload may die with it. Name the value first.
  bool as_bool() const;
  std::int64_t as_int() const;      // int or bool
  double as_real() const;           // real, int or bool
  const std::string& as_str() const&;
  const std::string& as_bytes() const&;
  const List& as_list() const&;     // list, tuple or set items
  const Map& as_map() const&;
  const std::shared_ptr<Object>& as_object() const&;
  const std::string& as_str() const&& = delete;
  const std::string& as_bytes() const&& = delete;
  const List& as_list() const&& = delete;
  const Map& as_map() const&& = delete;
  const std::shared_ptr<Object>& as_object() const&& = delete;
  template <class T>
  const T* object_as() const& {
    return is_object() ? dynamic_cast<const T*>(std::get<ObjPtr>(v_).get()) : nullptr;
  }
  template <class T>
  const T* object_as() const&& = delete;
  template <class T>
  std::shared_ptr<T> object_ptr() const {
    return is_object() ? std::dynamic_pointer_cast<T>(std::get<ObjPtr>(v_)) : nullptr;
  }

  // A list whose items the host intake found to be maps with detection fields of the kinds
  // utils::check_detections takes, so that it need not look again; mut_list drops the note.
  void note_detections_fit() noexcept {
    if (ListBox* l = std::get_if<ListBox>(&v_)) l->detections_fit = true;
  }
  bool detections_fit() const noexcept {
    const ListBox* l = std::get_if<ListBox>(&v_);
    return l && l->detections_fit;
  }

  // Mutable access to containers; clones the payload when it is shared.
  List& mut_list();
  Map& mut_map();

  // Unchecked fast accessors for hot paths (caller has tested the kind).
  bool bool_unchecked() const noexcept { return std::get<bool>(v_); }
  std::int64_t int_unchecked() const noexcept { return std::get<std::int64_t>(v_); }
  double real_unchecked() const noexcept { return std::get<double>(v_); }
  const std::string& str_unchecked() const& noexcept { return std::get_if<Str>(&v_)->s; }
  const std::string& str_unchecked() const&& = delete;
  // The object of an object value, else null.
  const Object* object_if() const noexcept {
    const ObjPtr* o = std::get_if<ObjPtr>(&v_);
    return o ? o->get() : nullptr;
  }

  // A text equal to t.
  bool is_text(std::string_view t) const noexcept {
    const Str* s = std::get_if<Str>(&v_);
    if (!s || s->s.size() != t.size()) return false;
    return t.empty() || (s->s[0] == t[0] && std::memcmp(s->s.data(), t.data(), t.size()) == 0);
  }

  // Host truthiness.
  bool truthy() const noexcept;
  explicit operator bool() const = delete;  // say truthy() or is_null() explicitly

  // Map lookup; null when this is not a map or the key is absent.
  inline const Value* find(std::string_view key) const& noexcept;
  const Value* find(const Value& key) const& noexcept;
  const Value* find(const char* key) const& noexcept { return find(std::string_view(key)); }
  const Value* find(const std::string& key) const& noexcept { return find(std::string_view(key)); }
  const Value* find(std::string_view key) const&& = delete;
  const Value* find(const Value& key) const&& = delete;
  const Value* find(const char* key) const&& = delete;
  const Value* find(const std::string& key) const&& = delete;
  // Map member or the given default (a copy: cheap, containers are shared).
  Value get(std::string_view key, Value dflt = Value()) const;
  Value get(const char* key, Value dflt = Value()) const { return get(std::string_view(key), std::move(dflt)); }
  Value get(const std::string& key, Value dflt = Value()) const {
    return get(std::string_view(key), std::move(dflt));
  }

  // Container size (list, tuple, set, map, str bytes, bytes); 0 otherwise.
  std::size_t size() const noexcept;

  // Host equality (1 == 1.0 == true; list != tuple; maps compare by content, not order).
  friend bool operator==(const Value& a, const Value& b) noexcept;
  friend bool operator!=(const Value& a, const Value& b) noexcept { return !(a == b); }

  // Host hash, consistent with ==; only meaningful for hashable kinds.
  std::size_t hash() const noexcept;
  bool hashable() const noexcept;

 private:
  struct Str {
    explicit Str(std::string_view t) : s(t) {}
    explicit Str(std::string&& t) noexcept : s(std::move(t)) {}
    std::string s;
  };
  struct Bytes {
    std::string s;
  };
  struct ListBox {
    std::shared_ptr<List> p;
    bool detections_fit = false;  // see note_detections_fit
  };
  struct TupleBox {
    std::shared_ptr<List> p;
  };
  struct SetBox {
    std::shared_ptr<List> p;
  };
  struct MapBox {
    std::shared_ptr<Map> p;
  };
  using ObjPtr = std::shared_ptr<Object>;
  using Payload = std::variant<std::monostate, bool, std::int64_t, double, Str, Bytes, ListBox, TupleBox,
                               SetBox, MapBox, ObjPtr>;

  // Null, bool, int and real: nothing to release.
  bool scalar() const noexcept { return v_.index() <= 3; }
  // Constructs this (raw storage, or a scalar) as a copy of the scalar o.
  void init_scalar(const Value& o) noexcept {
    switch (o.v_.index()) {
      case 1: ::new (&v_) Payload(std::in_place_index<1>, *std::get_if<1>(&o.v_)); break;
      case 2: ::new (&v_) Payload(std::in_place_index<2>, *std::get_if<2>(&o.v_)); break;
      case 3: ::new (&v_) Payload(std::in_place_index<3>, *std::get_if<3>(&o.v_)); break;
      default: ::new (&v_) Payload(); break;
    }
  }

  // Held in a union so that the special members above decide when the payload is visited.
  union {
    Payload v_;
  };
};

// Insertion-ordered map with host key equality.
class Map {
 public:
  using Entry = std::pair<Value, Value>;
  using Entries = std::vector<Entry, PayloadAllocator<Entry>>;
  using const_iterator = Entries::const_iterator;
  using iterator = Entries::iterator;

  Map() = default;
  Map(std::initializer_list<Entry> items);

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  // Values may be changed through these; keys must not be.
  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const Entry& at_index(std::size_t i) const { return entries_[i]; }
  void reserve(std::size_t n) { entries_.reserve(n); }

  // Lookups into a temporary map do not compile: the member would die with it.
  const Value* find(const Value& key) const& noexcept;
  // Text keys of small maps are scanned here, inline: most lookups are of this kind.
  const Value* find(std::string_view key) const& noexcept {
    if (entries_.size() >= kIndexFrom) return find_indexed(key);
    for (const Entry& e : entries_)
      if (e.first.is_text(key)) return &e.second;
    return nullptr;
  }
  Value* find(const Value& key) & noexcept;
  Value* find(std::string_view key) & noexcept {
    return const_cast<Value*>(static_cast<const Map&>(*this).find(key));
  }
  const Value* find(const Value& key) const&& = delete;
  const Value* find(std::string_view key) const&& = delete;
  bool contains(const Value& key) const noexcept { return find(key) != nullptr; }
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
  // Member or KeyError.
  const Value& at(const Value& key) const&;
  const Value& at(std::string_view key) const&;
  const Value& at(const Value& key) const&& = delete;
  const Value& at(std::string_view key) const&& = delete;
  // Member or the given default.
  Value get(std::string_view key, Value dflt = Value()) const;

  // Insert at the end or replace in place (the position of an existing key is kept,
  // and so is the key object, as the host does).
  Value& set(Value key, Value value);
  Value& set(std::string_view key, Value value);
  // Append a key known to be absent (a host dict's keys are already distinct). Text keys are
  // made in place.
  void append_new(Value key, Value value);
  void append_new(std::string_view key, Value value);
  void append_new(const char* key, Value value) { append_new(std::string_view(key), std::move(value)); }
  void append_new(std::string key, Value value);
  // Member, created as null at the end when absent.
  Value& operator[](const Value& key);
  Value& operator[](std::string_view key);
  // Remove; returns whether the key was present.
  bool erase(const Value& key);
  bool erase(std::string_view key);
  void clear() noexcept;

  // Text keys: const char* and std::string go the string_view way.
#define ORV_TEXT_KEY_OVERLOADS(T)                                                       \
  const Value* find(T k) const& noexcept { return find(std::string_view(k)); }         \
  Value* find(T k) & noexcept { return find(std::string_view(k)); }                      \
  const Value* find(T k) const&& = delete;                                              \
  bool contains(T k) const noexcept { return find(std::string_view(k)) != nullptr; }    \
  const Value& at(T k) const& { return at(std::string_view(k)); }                       \
  const Value& at(T k) const&& = delete;                                                \
  Value get(T k, Value dflt = Value()) const { return get(std::string_view(k), std::move(dflt)); } \
  Value& set(T k, Value v) { return set(std::string_view(k), std::move(v)); }           \
  Value& operator[](T k) { return (*this)[std::string_view(k)]; }                       \
  bool erase(T k) { return erase(std::string_view(k)); }
  ORV_TEXT_KEY_OVERLOADS(const char*)
  ORV_TEXT_KEY_OVERLOADS(const std::string&)
#undef ORV_TEXT_KEY_OVERLOADS

  List keys() const;
  List values() const;

  friend bool operator==(const Map& a, const Map& b) noexcept;

 private:
  friend class Value;
  Map clone_for_write() const;
  std::ptrdiff_t index_of(const Value& key) const noexcept;
  std::ptrdiff_t index_of(std::string_view key) const noexcept;
  const Value* find_indexed(std::string_view key) const noexcept;
  // Maps this large keep a hash index; below, a scan (length and first byte first) beats hashing:
  // reports of ten or so entries are often searched once.
  static constexpr std::size_t kIndexFrom = 16;
  void build_index() const;
  void index_insert(std::size_t pos) const;
  void make_room();
  void note_appended();

  Entries entries_;
  // Hash index, built once the map grows past a few entries.
  mutable std::vector<std::int32_t> slots_;
};

inline const Value* Value::find(std::string_view key) const& noexcept {
  const MapBox* m = std::get_if<MapBox>(&v_);
  return m ? m->p->find(key) : nullptr;
}

// Shared empty list and map: defaults that outlive any lookup (copies clone before a write).
const Value& empty_list_value() noexcept;
const Value& empty_map_value() noexcept;

// Same kinds all the way down and equal content, maps in the same order, reals bit for bit:
// stricter than ==, so two identical values always print the same.
bool identical(const Value& a, const Value& b) noexcept;

// Map construction shorthand: Value::map({{"a", 1}, {"b", "x"}}).
inline Value Value::map(std::initializer_list<std::pair<Value, Value>> items) {
  Map m;
  m.reserve(items.size());
  for (const auto& [k, v] : items) m.set(k, v);
  return Value(std::move(m));
}
inline Value Value::list(std::initializer_list<Value> l) { return Value(List(l)); }

}  // namespace orv

template <>
struct std::hash<orv::Value> {
  std::size_t operator()(const orv::Value& v) const noexcept { return v.hash(); }
};
