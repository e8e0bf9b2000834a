// Host objects handed back without a conversion: plain ones copied as they are, the host form of a
// value kept while the value's container lives, and the host keys of a result checked in the call.
#include "convert.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "errors_py.hpp"
#include "orvane/framework/result.hpp"

namespace orv::pyb {

namespace {

// A new reference to a copy of o, or null (no error set) when o is not plain; throws on host
// failures.
PyObject* plain(PyObject* o) {
  PyTypeObject* t = Py_TYPE(o);
  if (t == &PyFloat_Type || t == &PyUnicode_Type || t == &PyLong_Type || t == &PyBool_Type || o == Py_None) {
    Py_INCREF(o);
    return o;
  }
  if (t == &PyDict_Type) {
    // The dict's own fast copy, then its containers replaced by copies (in place: order kept).
    py::object copy = py::reinterpret_steal<py::object>(PyDict_Copy(o));
    if (!copy) throw py::error_already_set();
    PyObject *k, *v;
    Py_ssize_t pos = 0;
    while (PyDict_Next(o, &pos, &k, &v)) {
      if (!plain_scalar(k)) return nullptr;
      if (plain_scalar(v)) continue;
      py::object item = py::reinterpret_steal<py::object>(plain(v));
      if (!item) return nullptr;
      if (item.ptr() != v && PyDict_SetItem(copy.ptr(), k, item.ptr()) != 0) throw py::error_already_set();
    }
    return copy.release().ptr();
  }
  if (t == &PyList_Type || t == &PyTuple_Type) {
    const bool tuple = t == &PyTuple_Type;
    const Py_ssize_t n = tuple ? PyTuple_GET_SIZE(o) : PyList_GET_SIZE(o);
    py::object copy = py::reinterpret_steal<py::object>(tuple ? PyTuple_New(n) : PyList_New(n));
    if (!copy) throw py::error_already_set();
    bool same = tuple;  // a tuple of immutable items is shared whole
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* src = tuple ? PyTuple_GET_ITEM(o, i) : PyList_GET_ITEM(o, i);
      PyObject* item = plain(src);
      if (!item) return nullptr;
      same = same && item == src;
      if (tuple)
        PyTuple_SET_ITEM(copy.ptr(), i, item);
      else
        PyList_SET_ITEM(copy.ptr(), i, item);
    }
    if (same) {
      Py_INCREF(o);
      return o;
    }
    return copy.release().ptr();
  }
  return nullptr;
}

}  // namespace

py::object copy_plain(py::handle h) { return py::reinterpret_steal<py::object>(plain(h.ptr())); }

namespace {
// A host object and the value it was made from (holding the value keeps its container alive, so
// its address is not reused).
class KeptView final : public Object {
 public:
  KeptView(Value v, py::object o) : source(std::move(v)), obj(std::move(o)) {}
  ~KeptView() override { drop_host_ref(obj); }
  std::string type_name() const override { return "KeptView"; }
  Value source;
  py::object obj;
};

const void* container_of(const Value& v) {
  if (v.is_map()) return &v.as_map();
  if (v.is_list() || v.is_tuple() || v.is_set()) return &v.as_list();
  return nullptr;
}
}  // namespace

py::object to_python_kept(const Value& v, std::shared_ptr<Object>& view) {
  const void* c = container_of(v);
  if (!c) return to_python(v);
  if (auto* kept = dynamic_cast<const KeptView*>(view.get()); kept && container_of(kept->source) == c &&
                                                               kept->source.kind() == v.kind())
    return kept->obj;
  py::object o = to_python(v);
  view = std::make_shared<KeptView>(v, o);
  return o;
}

namespace {

bool holds_object(const Value& v) {
  if (v.is_object()) return true;
  if (v.is_tuple())
    for (const Value& item : v.as_list())
      if (holds_object(item)) return true;
  return false;
}

void check_keys(const Value& v);

void check_keys(const List& items) {
  for (const Value& item : items) check_keys(item);
}

// The host's dict of a map whose keys hold host objects (its set, for a set) is made as to_python
// makes it, keys in order, so that they meet as they will there; its values are not converted.
void check_keys(const Value& v) {
  switch (v.kind()) {
    case Kind::List:
    case Kind::Tuple: check_keys(v.as_list()); return;
    case Kind::Set: {
      const List& items = v.as_list();
      if (std::any_of(items.begin(), items.end(), holds_object)) to_python(v);
      return;
    }
    case Kind::Map: {
      bool host_keys = false;
      for (const auto& [k, item] : v.as_map()) {
        host_keys = host_keys || holds_object(k);
        check_keys(item);
      }
      if (!host_keys) return;
      py::dict keys;
      for (const auto& [k, item] : v.as_map())
        if (PyDict_SetItem(keys.ptr(), to_python(k).ptr(), Py_None) != 0) throw py::error_already_set();
      return;
    }
    default: return;
  }
}

}  // namespace

void check_host_keys(const ProcessingResult& r) {
  if (!PyRef::any_in_values()) return;
  try {
    to_python_kept(r.data, r.data_view);
    check_keys(r.predictions);
    check_keys(r.metrics);
    check_keys(r.insights);
    check_keys(r.warnings);
  } catch (py::error_already_set& e) {
    throw_host_error(e);
  }
}

}  // namespace orv::pyb
