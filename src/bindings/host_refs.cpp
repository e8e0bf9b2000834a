// A host object held in a value: its text, equality and hash asked of the host, and what they raise
// kept for the call.
#include <memory>
#include <string>
#include <utility>

#include "convert.hpp"
#include "errors_py.hpp"

namespace orv::pyb {

PyRef::~PyRef() {
  if (in_value_) in_values_.fetch_sub(1, std::memory_order_relaxed);
  drop_host_ref(obj);
}
std::string PyRef::type_name() const { return host_type_name(Py_TYPE(obj.ptr())); }
// A text the host cannot give as UTF-8 is shown as the host writes it in code (its surrogates
// escaped).
// What the object's own __str__ raises ends the call as the host's error of its kind.
std::string PyRef::repr() const {
  try {
    return PyUnicode_Check(obj.ptr()) ? py::repr(obj) : py::str(obj);
  } catch (py::error_already_set& e) {
    throw_host_error(e);
  }
}

namespace {
// What the object's method raised is kept for the core to read where it reads the answer, on a
// thread of the host's calls; on the library's own threads it is dropped.
void keep_or_drop_failure(bool calls_thread) noexcept {
  if (!PyErr_Occurred()) return;
  if (calls_thread) {
    hold_object_failure();
  } else {
    PyErr_Clear();
  }
}
}  // namespace

bool PyRef::equals(const Object& other) const noexcept {
  const auto* o = dynamic_cast<const PyRef*>(&other);
  if (!o) return false;
  const bool calls_thread = PyGILState_Check();
  const PyGILState_STATE gil = PyGILState_Ensure();
  PyObject *type, *value, *trace;
  PyErr_Fetch(&type, &value, &trace);  // an error being raised stays as it was
  // Not PyObject_RichCompareBool: it takes an object as equal to itself without asking it.
  PyObject* r = PyObject_RichCompare(obj.ptr(), o->obj.ptr(), Py_EQ);
  const int same = r ? PyObject_IsTrue(r) : -1;
  Py_XDECREF(r);
  keep_or_drop_failure(calls_thread);
  PyErr_Restore(type, value, trace);
  PyGILState_Release(gil);
  return same == 1;
}

Py_hash_t PyRef::host_hash() const noexcept {
  const bool calls_thread = PyGILState_Check();
  const PyGILState_STATE gil = PyGILState_Ensure();
  PyObject *type, *value, *trace;
  PyErr_Fetch(&type, &value, &trace);
  const Py_hash_t h = PyObject_Hash(obj.ptr());
  keep_or_drop_failure(calls_thread);
  PyErr_Restore(type, value, trace);
  PyGILState_Release(gil);
  return h;
}

std::size_t PyRef::hash() const noexcept {
  const Py_hash_t h = host_hash();
  return h == -1 ? Object::hash() : static_cast<std::size_t>(h);
}

bool PyRef::fits_as_key() const noexcept { return hashable() && host_hash() != -1 && equals(*this); }

Value wrap(py::object o) {
  auto ref = std::make_shared<PyRef>(std::move(o));
  ref->in_value_ = true;
  PyRef::in_values_.fetch_add(1, std::memory_order_relaxed);
  return Value(std::shared_ptr<Object>(std::move(ref)));
}

}  // namespace orv::pyb
