#include "convert.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "errors_py.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/utils/detections.hpp"

namespace orv::pyb {

namespace {
std::vector<ObjectToPython>& obj_hooks() {
  static std::vector<ObjectToPython> v;
  return v;
}
std::vector<PythonToValue>& py_hooks() {
  static std::vector<PythonToValue> v;
  return v;
}

bool is_numpy(PyObject* o) {
  PyObject* mod = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__module__");
  if (!mod) {
    PyErr_Clear();
    return false;
  }
  bool r = PyUnicode_Check(mod) && PyUnicode_CompareWithASCIIString(mod, "numpy") == 0;
  Py_DECREF(mod);
  return r;
}

// Host strings for short texts met again and again (map keys, labels, states): a direct-mapped
// table, where a newcomer takes the slot of the text it collides with. A slot holds the hash and
// the host string, whose own ASCII bytes are compared; texts that are not ASCII are not kept. Keys
// are interned, so the host's own lookups with literal keys match them by identity; other texts
// (often one-off stamps) are not.
class TextTable {
 public:
  static constexpr std::size_t kLongest = 32;

  // A new reference to the host string of s, or null when s is too long to keep.
  PyObject* get(const char* s, std::size_t n, bool key) {
    if (n > kLongest) return nullptr;
    const std::uint64_t h = hash(s, n);
    Slot& slot = slots_[h & (kSlots - 1)];
    if (slot.hash == h && slot.obj && static_cast<std::size_t>(PyUnicode_GET_LENGTH(slot.obj)) == n &&
        same_bytes(static_cast<const char*>(PyUnicode_DATA(slot.obj)), s, n)) {
      Py_INCREF(slot.obj);
      return slot.obj;
    }
    PyObject* o = PyUnicode_DecodeUTF8(s, static_cast<Py_ssize_t>(n), "surrogateescape");
    if (!o) throw py::error_already_set();
    if (!PyUnicode_IS_COMPACT_ASCII(o)) return o;
    if (key) PyUnicode_InternInPlace(&o);
    Py_XDECREF(slot.obj);
    Py_INCREF(o);
    slot.obj = o;
    slot.hash = h;
    return o;
  }

 private:
  static constexpr std::size_t kSlots = 4096;
  struct Slot {
    std::uint64_t hash = 0;
    PyObject* obj = nullptr;
  };

  // Whole words, the last one overlapping the one before: no call for a length known only here.
  // Texts of up to 16 bytes, nearly all there are, take one step.
  static std::uint64_t hash(const char* s, std::size_t n) {
    std::uint64_t a, b;
    if (n >= 8) {
      std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
      for (std::size_t i = 0; i + 16 < n; i += 8) h = (h ^ load8(s + i)) * 0xff51afd7ed558ccdULL;
      a = load8(s + (n > 16 ? n - 16 : 0)) ^ h;
      b = load8(s + n - 8);
    } else if (n >= 4) {
      a = load4(s);
      b = load4(s + n - 4);
    } else {
      a = n ? static_cast<unsigned char>(s[0]) : 0;
      b = n ? static_cast<std::uint64_t>(static_cast<unsigned char>(s[n / 2])) << 8 | static_cast<unsigned char>(s[n - 1])
            : 0;
    }
    const unsigned __int128 m = static_cast<unsigned __int128>(a ^ 0xa0761d6478bd642fULL ^ n) * (b ^ 0xe7037ed1a0b428dbULL);
    return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
  }

  static bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n < 4) {
      for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
      return true;
    }
    if (n < 8) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    for (std::size_t i = 0; i + 8 <= n; i += 8)
      if (load8(a + i) != load8(b + i)) return false;
    return load8(a + n - 8) == load8(b + n - 8);
  }

  static std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  static std::uint32_t load4(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }

  Slot slots_[kSlots];
};

TextTable& texts() {
  static auto* t = new TextTable();  // lives as long as the process: the strings stay valid
  return *t;
}

}  // namespace

void add_object_to_python(ObjectToPython f) { obj_hooks().push_back(std::move(f)); }
void add_python_to_value(PythonToValue f) { py_hooks().push_back(std::move(f)); }

std::string py_type_name(py::handle h) { return Py_TYPE(h.ptr())->tp_name; }

// ---------------------------------------------------------------- host -> value

namespace {
// The UTF-8 text of a host string, or null with the host's error set: compact ASCII strings,
// nearly all there are, are read where they lie.
inline const char* utf8_of(PyObject* o, Py_ssize_t* n) {
  if (PyUnicode_IS_COMPACT_ASCII(o)) {
    *n = PyUnicode_GET_LENGTH(o);
    return static_cast<const char*>(PyUnicode_DATA(o));
  }
  return PyUnicode_AsUTF8AndSize(o, n);
}
}  // namespace

int max_depth() { return std::min(Py_GetRecursionLimit(), kMaxDepth); }

namespace {

// Passing the nesting limit or meeting a container inside itself: never swallowed by the
// lenient conversion.
class IntakeLimit : public HostError {
 public:
  using HostError::HostError;
};

// An integer past 64 bits. The model holds none, and one carried as a host object fails later in
// arithmetic or JSON with a message that names neither the value nor where it was: refused here,
// naming the innermost text key it was found under.
class IntakeOverflow : public IntakeLimit {
 public:
  IntakeOverflow(std::string digits, std::string field)
      : IntakeLimit("OverflowError", message(digits, field)), digits_(std::move(digits)), field_(std::move(field)) {}
  bool named() const noexcept { return !field_.empty(); }
  [[noreturn]] void rethrow_in(std::string_view field) const { throw IntakeOverflow(digits_, std::string(field)); }

 private:
  static std::string message(const std::string& digits, const std::string& field) {
    std::string m = "int too large to convert to a 64-bit integer";
    if (!field.empty()) m += " in '" + field + "'";
    if (!digits.empty()) m += ": " + digits;
    return m;
  }
  std::string digits_, field_;
};

// The conversions in progress on this thread (a hook may convert again inside one).
struct IntakeState {
  int depth = 0;                // containers open
  int limit = 0;                // fixed while depth > 0
  std::vector<PyObject*> path;  // the open containers, outermost first
};

IntakeState& intake_state() {
  thread_local IntakeState s;
  return s;
}

const char* const kTooDeep = "maximum recursion depth exceeded while converting a Python object";
const char* const kCycle = "Circular reference detected";

[[noreturn]] void too_deep(const IntakeState& s, PyObject* next) {
  // A container met twice on the path holds itself; otherwise the value is just too deep.
  std::vector<PyObject*> seen(s.path.begin(), s.path.begin() + s.depth);
  seen.push_back(next);
  std::sort(seen.begin(), seen.end());
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end())
    throw IntakeLimit("ValueError", kCycle);
  throw IntakeLimit("RecursionError", kTooDeep);
}

// Room for a host map's entries. The vector's reserve is flattened into these functions, each of
// which has one caller (Intake::map_of, for items of lists and for other maps), and which are kept
// apart: the link-time optimiser inlines a function called once whatever room the rest of the
// extension leaves it, and the vector's reserve, called from many places, only while there is room.
[[gnu::flatten, gnu::no_icf]] void reserve_entries(Map& m, std::size_t n) { m.reserve(n); }
[[gnu::flatten, gnu::no_icf]] void reserve_item_entries(Map& m, std::size_t n) { m.reserve(n); }

class Intake {
 public:
  Intake(IntakeState& s, bool lenient) : s_(s), lenient_(lenient) {}

  Value convert(PyObject* o) {
    // The exact built-in types first: they are nearly all a model's output holds.
    PyTypeObject* t = Py_TYPE(o);
    if (t == &PyUnicode_Type) return text(o);
    if (t == &PyFloat_Type) return Value(PyFloat_AS_DOUBLE(o));
    if (t == &PyDict_Type) return dict(o);
    if (t == &PyLong_Type) return integer(o);
    if (t == &PyList_Type) return sequence(o, false);
    if (o == Py_None) return Value();
    if (t == &PyBool_Type) return Value(o == Py_True);
    if (t == &PyTuple_Type) return sequence(o, true);
    return general(o);
  }

 private:
  // One container open on the path: one level of depth, and a reference while it is read
  // (a hook run inside may drop the caller's).
  class Open {
   public:
    Open(IntakeState& s, PyObject* o) : s_(s) {
      check_interrupts();  // a host's input can be long: an interrupt ends the conversion
      if (s.depth >= s.limit) too_deep(s, o);
      s.path[static_cast<std::size_t>(s.depth++)] = o;
      Py_INCREF(o);
    }
    ~Open() { Py_DECREF(s_.path[static_cast<std::size_t>(--s_.depth)]); }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

   private:
    IntakeState& s_;
  };

  // A reference held for a scope.
  class Held {
   public:
    explicit Held(PyObject* o) : o_(o) { Py_INCREF(o); }
    ~Held() { Py_DECREF(o_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    PyObject* o_;
  };

  Value text(PyObject* o) {
    Py_ssize_t n = 0;
    const char* s = utf8_of(o, &n);
    if (!s) return unreadable(o);
    return Value(std::string_view(s, static_cast<std::size_t>(n)));  // built in place
  }

  Value integer(PyObject* o) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow) {
      PyObject* shown = PyObject_Str(o);  // fails past the host's digit limit for int texts
      if (!shown) PyErr_Clear();
      throw IntakeOverflow(shown ? std::string(py::reinterpret_steal<py::str>(shown)) : std::string(), "");
    }
    if (v == -1 && PyErr_Occurred()) return unreadable(o);
    return Value(static_cast<std::int64_t>(v));
  }

  Value dict(PyObject* o) { return map_of<false>(o, nullptr); }

  // A host dict. For an item of a list (a detection, nearly always), `fit` is cleared unless its
  // detection fields are of the kinds utils::check_detections takes: each entry is looked at as
  // its value is made, the kinds met most told by the branch that reads them (entry()). Out of
  // line, so that the list's own steps stay inline in its loop.
  template <bool kItem>
  [[gnu::noinline]] Value map_of(PyObject* o, bool* fit) {
    Open open(s_, o);
    Map m;
    if constexpr (kItem)
      reserve_item_entries(m, static_cast<std::size_t>(PyDict_GET_SIZE(o)));
    else
      reserve_entries(m, static_cast<std::size_t>(PyDict_GET_SIZE(o)));
    // Each entry's suspect fields shifted down by its key's length: bit 0 is set when an entry may
    // be refused (or a key is no text), and the map is then looked at whole.
    std::uint64_t suspects = 0;
    PyObject *k, *v;
    Py_ssize_t pos = 0;
    while (PyDict_Next(o, &pos, &k, &v)) {
      // Host code run while the value is read (a hook, a set subclass's __iter__) may change the
      // dict and drop its key and value: both are held until the entry is made.
      const Held key_ref(k), value_ref(v);
      try {
        // Text keys, nearly all there are, go into their entry directly.
        if (Py_TYPE(k) == &PyUnicode_Type) {
          Py_ssize_t n = 0;
          if (const char* s = utf8_of(k, &n)) {
            // The value is made in the entry's argument: no move between them to inline or not.
            if constexpr (kItem) {
              std::uint64_t fields = 0;
              m.append_new(std::string_view(s, static_cast<std::size_t>(n)), entry(v, fields));
              suspects |= fields >> (static_cast<std::size_t>(n) & 63);
            } else {
              m.append_new(std::string_view(s, static_cast<std::size_t>(n)), convert(v));
            }
          } else {
            Value key = unreadable(k);  // before the value is read: the host's error is still set
            m.append_new(std::move(key), convert(v));
            suspects = 1;
          }
          continue;
        }
        Value key = convert(k);
        m.append_new(std::move(key), convert(v));
        suspects = 1;  // a key that is not a text
      } catch (const IntakeOverflow& e) {
        if (e.named() || !PyUnicode_Check(k)) throw;
        Py_ssize_t n = 0;
        const char* s = utf8_of(k, &n);
        if (!s) throw;
        e.rethrow_in(std::string_view(s, static_cast<std::size_t>(n)));
      }
    }
    Value out(std::move(m));
    if constexpr (kItem)
      if (suspects & 1) *fit = fields_fit(out);
    return out;
  }

  // A detection's value, and the lengths of the checked fields that may refuse it (as
  // utils::field_suspects tells them). A text the host cannot give as UTF-8 is carried as the
  // host's string: it equals itself, so it fits wherever a text does.
  Value entry(PyObject* o, std::uint64_t& fields) {
    PyTypeObject* t = Py_TYPE(o);
    if (t == &PyUnicode_Type) {
      fields = utils::kFieldSuspects[static_cast<unsigned>(Kind::Str)];
      return text(o);
    }
    if (t == &PyFloat_Type) {
      fields = utils::kFieldSuspects[static_cast<unsigned>(Kind::Real)];
      return Value(PyFloat_AS_DOUBLE(o));
    }
    if (t == &PyLong_Type) {
      fields = utils::kFieldSuspects[static_cast<unsigned>(Kind::Int)];
      return integer(o);
    }
    return other_entry(o, fields);
  }
  // Apart from entry(), so that each returns one object, made in place.
  Value other_entry(PyObject* o, std::uint64_t& fields) {
    Value v = convert(o);
    fields = utils::field_suspects(v);
    return v;
  }

  // A map whose detection fields are of kinds utils::check_detections takes.
  static bool fields_fit(const Value& v) noexcept {
    if (!v.is_map()) return false;
    for (const auto& [key, value] : v.as_map())
      if (!key.is_str() || !utils::entry_fits(key.str_unchecked(), value)) return false;
    return true;
  }

  Value sequence(PyObject* o, bool tuple) {
    Open open(s_, o);
    List items;
    if (tuple) {
      const Py_ssize_t n = PyTuple_GET_SIZE(o);
      items.reserve(static_cast<std::size_t>(n));
      for (Py_ssize_t i = 0; i < n; ++i) items.push_back(convert(PyTuple_GET_ITEM(o, i)));
      return Value::tuple(std::move(items));
    }
    items.reserve(static_cast<std::size_t>(PyList_GET_SIZE(o)));
    // The size is read again each step: a hook run inside may change the list. A list of plain
    // dicts whose detection fields all fit is noted so: check_detections takes it as it is.
    bool fit = true;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(o); ++i) {
      PyObject* item = PyList_GET_ITEM(o, i);
      fit = fit && Py_TYPE(item) == &PyDict_Type;
      items.push_back(fit ? map_of<true>(item, &fit) : convert(item));
    }
    Value out(std::move(items));
    if (fit) out.note_detections_fit();
    return out;
  }

  // tolist() gives plain numbers, or another object to read. One that gives an object of its own
  // type back (numpy.longdouble, a 0-d object array holding itself) would be read forever: the
  // same object is a value holding itself, an equal new one a nesting with no end.
  Value numpy(PyObject* o) {
    Open open(s_, o);
    py::object plain = py::reinterpret_borrow<py::object>(o).attr("tolist")();
    if (Py_TYPE(plain.ptr()) == Py_TYPE(o)) {
      if (plain.ptr() == o) throw IntakeLimit("ValueError", kCycle);
      throw IntakeLimit("RecursionError", kTooDeep);
    }
    return convert(plain.ptr());
  }

  Value set(PyObject* o) {
    Open open(s_, o);
    List items;
    py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(o));
    if (!it) throw py::error_already_set();
    while (PyObject* item = PyIter_Next(it.ptr())) {
      py::object keep = py::reinterpret_steal<py::object>(item);
      items.push_back(convert(item));
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return Value::set(std::move(items));
  }

  // Derived types, bytes, sets, core objects and numpy values, in the order the host's
  // checks take them.
  Value general(PyObject* o) {
    if (PyBool_Check(o)) return Value(o == Py_True);
    if (PyLong_Check(o)) return integer(o);
    if (PyFloat_Check(o)) return Value(PyFloat_AS_DOUBLE(o));
    if (PyUnicode_Check(o)) return text(o);
    if (PyDict_Check(o)) return dict(o);
    if (PyList_Check(o)) return sequence(o, false);
    if (PyTuple_Check(o)) return sequence(o, true);
    if (PyBytes_Check(o))
      return Value::bytes(std::string(PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o))));
    py::object keep = py::reinterpret_borrow<py::object>(o);
    if (PyAnySet_Check(o)) return whole(o, [&](Intake& in) { return in.set(o); });
    // A hook reads the object's parts (a record's attributes), which may lead back to it: one
    // level of nesting, as a container is.
    if (!py_hooks().empty()) {
      Open open(s_, o);
      for (const auto& hook : py_hooks())
        if (auto v = whole_or_wrap(o, [&] { return hook(keep, lenient_); })) return std::move(*v);
    }
    // NumPy scalars and arrays hold plain numbers.
    if (is_numpy(o) && PyObject_HasAttrString(o, "tolist"))
      return whole(o, [&](Intake& in) { return in.numpy(o); });
    if (lenient_) return wrap_borrowed(o);
    type_error("cannot convert a value of type '" + std::string(Py_TYPE(o)->tp_name) + "'");
  }

  // A host object that cannot be read: wrapped when lenient, else the host's error stands.
  Value unreadable(PyObject* o) {
    if (!lenient_) throw py::error_already_set();
    PyErr_Clear();
    return wrap_borrowed(o);
  }

  static Value wrap_borrowed(PyObject* o) { return wrap(py::reinterpret_borrow<py::object>(o)); }

  // f() read with the failures a lenient conversion forgives turned into o wrapped whole.
  template <class F>
  std::optional<Value> whole_or_wrap(PyObject* o, F&& f) {
    if (!lenient_) return f();
    try {
      return f();
    } catch (const IntakeLimit&) {
      throw;
    } catch (const HostError&) {
    } catch (py::error_already_set& e) {
      if (is_host_interrupt(e)) throw;  // an interrupt is no failure to read o
    }
    return wrap_borrowed(o);
  }

  // f converts o whole with a strict conversion; when lenient, o is wrapped whole if it fails.
  template <class F>
  Value whole(PyObject* o, F&& f) {
    Intake strict(s_, false);
    return *whole_or_wrap(o, [&] { return std::optional<Value>(f(strict)); });
  }

  IntakeState& s_;
  bool lenient_;
};

Value intake(py::handle h, bool lenient) {
  IntakeState& s = intake_state();
  if (s.depth == 0) {
    s.limit = max_depth();
    if (s.path.size() < static_cast<std::size_t>(s.limit)) s.path.resize(static_cast<std::size_t>(s.limit));
  }
  return Intake(s, lenient).convert(h.ptr());
}

}  // namespace

Value to_value(py::handle h) { return intake(h, false); }
Value to_value_lenient(py::handle h) { return intake(h, true); }

bool same_as(py::handle h, const Value& v) {
  PyObject* o = h.ptr();
  PyTypeObject* t = Py_TYPE(o);
  switch (v.kind()) {
    case Kind::Null: return o == Py_None;
    case Kind::Bool: return t == &PyBool_Type && (o == Py_True) == v.bool_unchecked();
    case Kind::Int: {
      if (t != &PyLong_Type) return false;
      int overflow = 0;
      const long long i = PyLong_AsLongLongAndOverflow(o, &overflow);
      return !overflow && i == v.int_unchecked();
    }
    case Kind::Real: {
      if (t != &PyFloat_Type) return false;
      const double x = PyFloat_AS_DOUBLE(o), y = v.real_unchecked();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Kind::Str: {
      if (t != &PyUnicode_Type) return false;
      Py_ssize_t n = 0;
      const char* s = utf8_of(o, &n);
      if (!s) {
        PyErr_Clear();
        return false;
      }
      const std::string& text = v.str_unchecked();
      return text.size() == static_cast<std::size_t>(n) && std::memcmp(text.data(), s, text.size()) == 0;
    }
    case Kind::List:
    case Kind::Tuple: {
      const bool tuple = v.is_tuple();
      if (t != (tuple ? &PyTuple_Type : &PyList_Type)) return false;
      const List& l = v.as_list();
      const Py_ssize_t n = tuple ? PyTuple_GET_SIZE(o) : PyList_GET_SIZE(o);
      if (static_cast<std::size_t>(n) != l.size()) return false;
      for (Py_ssize_t i = 0; i < n; ++i)
        if (!same_as(tuple ? PyTuple_GET_ITEM(o, i) : PyList_GET_ITEM(o, i), l[static_cast<std::size_t>(i)]))
          return false;
      return true;
    }
    case Kind::Map: {
      if (t != &PyDict_Type) return false;
      const Map& m = v.as_map();
      if (static_cast<std::size_t>(PyDict_GET_SIZE(o)) != m.size()) return false;
      PyObject *k, *item;
      Py_ssize_t pos = 0;
      for (const auto& [key, val] : m)
        if (!PyDict_Next(o, &pos, &k, &item) || !same_as(k, key) || !same_as(item, val)) return false;
      return true;
    }
    default: return false;
  }
}

// ---------------------------------------------------------------- value -> host

namespace {

PyObject* new_text(const std::string& s, bool key = false) {
  if (PyObject* kept = texts().get(s.data(), s.size(), key)) return kept;
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
  if (!o) throw py::error_already_set();
  return o;
}

// A new reference to the host form of v; throws with nothing leaked.
PyObject* out(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: Py_RETURN_NONE;
    case Kind::Bool:
      if (v.bool_unchecked()) Py_RETURN_TRUE;
      Py_RETURN_FALSE;
    case Kind::Int: return PyLong_FromLongLong(v.int_unchecked());
    case Kind::Real: return PyFloat_FromDouble(v.real_unchecked());
    case Kind::Str: return new_text(v.str_unchecked());
    case Kind::Bytes: {
      const std::string& b = v.as_bytes();
      return PyBytes_FromStringAndSize(b.data(), static_cast<Py_ssize_t>(b.size()));
    }
    case Kind::List:
    case Kind::Tuple: {
      const List& l = v.as_list();
      const auto n = static_cast<Py_ssize_t>(l.size());
      const bool tuple = v.kind() == Kind::Tuple;
      py::object seq = py::reinterpret_steal<py::object>(tuple ? PyTuple_New(n) : PyList_New(n));
      if (!seq) throw py::error_already_set();
      for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = out(l[static_cast<std::size_t>(i)]);
        if (!item) throw py::error_already_set();
        if (tuple)
          PyTuple_SET_ITEM(seq.ptr(), i, item);
        else
          PyList_SET_ITEM(seq.ptr(), i, item);
      }
      return seq.release().ptr();
    }
    case Kind::Set: {
      py::set s;
      for (const auto& item : v.as_list()) s.add(py::reinterpret_steal<py::object>(out(item)));
      return s.release().ptr();
    }
    case Kind::Map: {
      const Map& m = v.as_map();
      py::object d = py::reinterpret_steal<py::object>(_PyDict_NewPresized(static_cast<Py_ssize_t>(m.size())));
      if (!d) throw py::error_already_set();
      for (const auto& [k, val] : m) {
        py::object key = py::reinterpret_steal<py::object>(k.is_str() ? new_text(k.str_unchecked(), true) : out(k));
        py::object item = py::reinterpret_steal<py::object>(out(val));
        if (!key || !item || PyDict_SetItem(d.ptr(), key.ptr(), item.ptr()) != 0) throw py::error_already_set();
      }
      return d.release().ptr();
    }
    case Kind::Object: {
      const auto& ptr = v.as_object();
      const Object& obj = *ptr;
      if (auto* r = dynamic_cast<const PyRef*>(&obj)) return r->obj.inc_ref().ptr();
      if (const std::optional<std::string> t = obj.host_text()) return new_text(*t);
      for (const auto& hook : obj_hooks())
        if (auto o = hook(ptr)) return o->release().ptr();
      type_error("cannot hand an object of type '" + obj.type_name() + "' to the host");
    }
  }
  Py_RETURN_NONE;
}

}  // namespace

py::object to_python(const Value& v) {
  PyObject* o = out(v);
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(o);
}

py::object host_text(const std::string& s) { return py::reinterpret_steal<py::object>(new_text(s, true)); }

}  // namespace orv::pyb
