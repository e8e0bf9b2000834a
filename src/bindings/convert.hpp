// Conversion between host objects and values; the only place that does it.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "orvane/core/value.hpp"

namespace orv::pyb {

namespace py = pybind11;

// Host object -> value. Objects the model cannot hold raise TypeError; nesting deeper than
// max_depth() raises RecursionError, and a container that holds itself ValueError.
Value to_value(py::handle h);
// As to_value, but the parts the model cannot hold travel as the host objects themselves
// (wrapped), so they reach a host use case unchanged and fail only where they are read.
// Nesting and cycles fail as in to_value.
Value to_value_lenient(py::handle h);
// Deepest nesting of containers a conversion takes: the interpreter's recursion limit, never
// more than kMaxDepth (the core's own walks over a value stay well inside the stack).
constexpr int kMaxDepth = 10000;
int max_depth();
// A new host object equal to h: containers copied, immutable leaves shared, as converting h in and
// out would give. Exact built-in types only: for anything else the result is empty (no error set),
// and the caller converts instead.
py::object copy_plain(py::handle h);
// The host string of a short text, made once.
py::object host_text(const std::string& s);

// Whether converting h would give a value identical to v (same kinds, order and content
// throughout, reals bit for bit), found without converting. Exact built-in types only: anything
// else answers false.
bool same_as(py::handle h, const Value& v);
// Value -> new host object.
py::object to_python(const Value& v);
// Value -> host object, made once and kept in `view` while v's container is the one it was made
// from (a container changed in the core is a new one: containers are copy-on-write). Scalars are
// made each time.
py::object to_python_kept(const Value& v, std::shared_ptr<Object>& view);

// A host object carried through the core untouched (a host record, context or class).
class PyRef final : public Object {
 public:
  explicit PyRef(py::object o) : obj(std::move(o)) {}
  ~PyRef() override;
  std::string type_name() const override;
  std::string repr() const override;
  // As the host compares and hashes the object: two equal Decimals are one key, and an object
  // unequal to itself (a NaN that is no float) equals nothing. A comparison that raises is false
  // (a hash that raises, the object's identity), and what it raised is kept for the core to throw
  // where it reads the answer (raise_object_failure).
  bool equals(const Object& other) const noexcept override;
  std::size_t hash() const noexcept override;
  // A type that sets no hash of its own (bytearray, a class with __eq__ and no __hash__).
  bool hashable() const noexcept override { return Py_TYPE(obj.ptr())->tp_hash != PyObject_HashNotImplemented; }
  // A hash that raises (a writable memoryview's, a host class's own) fits no key.
  bool fits_as_key() const noexcept override;
  bool stands_for_text() const noexcept override { return PyUnicode_Check(obj.ptr()); }
  py::object obj;
  // Whether any host object that travels inside values (made by wrap) is alive: while none is,
  // no value holds one, and nothing the host is handed can run host code as it is built.
  static bool any_in_values() noexcept { return in_values_.load(std::memory_order_relaxed) > 0; }

 private:
  friend Value wrap(py::object o);
  // The host's hash, or -1 when it raised.
  Py_hash_t host_hash() const noexcept;
  bool in_value_ = false;
  static inline std::atomic<long> in_values_{0};
};
Value wrap(py::object o);

// Hooks for core objects (configuration records, ...): to_python of an Object, and
// to_value of a host object that is not a plain value, its parts read as the conversion under way
// reads them (`lenient`: as to_value_lenient). Registered by binding files.
using ObjectToPython = std::function<std::optional<py::object>(const std::shared_ptr<Object>&)>;
using PythonToValue = std::function<std::optional<Value>(py::handle, bool lenient)>;
void add_object_to_python(ObjectToPython f);
void add_python_to_value(PythonToValue f);

// The host's type name of an object (type(o).__name__).
std::string py_type_name(py::handle h);

// An exact str, int, float or bool, or None: a key the host's plain copies and checks take as it is.
inline bool plain_scalar(PyObject* o) noexcept {
  const PyTypeObject* t = Py_TYPE(o);
  return t == &PyUnicode_Type || t == &PyLong_Type || t == &PyFloat_Type || t == &PyBool_Type || o == Py_None;
}

}  // namespace orv::pyb

namespace pybind11::detail {

template <>
struct type_caster<orv::Value> {
 public:
  PYBIND11_TYPE_CASTER(orv::Value, const_name("Any"));
  bool load(handle src, bool) {
    value = orv::pyb::to_value(src);
    return true;
  }
  static handle cast(const orv::Value& v, return_value_policy, handle) {
    return orv::pyb::to_python(v).release();
  }
};

}  // namespace pybind11::detail
