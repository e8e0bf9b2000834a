#include "convert.hpp"

#include <unordered_map>
#include <vector>

#include "orvane/core/errors.hpp"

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

// Map keys repeat from frame to frame ("category", "bounding_box", ...): keep one host string
// per short key text, so it is made (and hashed) once.
PyObject* key_str(const std::string& s) {
  static auto* cache = new std::unordered_map<std::string, PyObject*>();
  if (s.size() > 32) return nullptr;
  auto it = cache->find(s);
  if (it != cache->end()) {
    Py_INCREF(it->second);
    return it->second;
  }
  if (cache->size() >= 4096) return nullptr;
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
  if (!o) return nullptr;
  PyUnicode_InternInPlace(&o);
  Py_INCREF(o);
  cache->emplace(s, o);
  return o;
}

List seq_items(PyObject* o, Py_ssize_t n, PyObject** items) {
  List out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) out.push_back(to_value(items[i]));
  return out;
}
}  // namespace

void add_object_to_python(ObjectToPython f) { obj_hooks().push_back(std::move(f)); }
void add_python_to_value(PythonToValue f) { py_hooks().push_back(std::move(f)); }

std::string py_type_name(py::handle h) { return Py_TYPE(h.ptr())->tp_name; }

PyRef::~PyRef() {
  if (Py_IsInitialized()) {
    py::gil_scoped_acquire gil;
    obj = py::object();
  } else {
    obj.release();
  }
}
std::string PyRef::type_name() const {
  return py::str(py::type::handle_of(obj).attr("__name__"));
}
std::string PyRef::repr() const { return py::str(obj); }

Value wrap(py::object o) { return Value(std::shared_ptr<Object>(std::make_shared<PyRef>(std::move(o)))); }

Value to_value(py::handle h) {
  PyObject* o = h.ptr();
  if (o == Py_None) return Value();
  if (PyBool_Check(o)) return Value(o == Py_True);
  if (PyLong_Check(o)) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow) type_error("integer does not fit in 64 bits: " + std::string(py::str(h)));
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return Value(static_cast<std::int64_t>(v));
  }
  if (PyFloat_Check(o)) return Value(PyFloat_AS_DOUBLE(o));
  if (PyUnicode_Check(o)) {
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(o, &n);
    if (!s) throw py::error_already_set();
    return Value(std::string(s, static_cast<std::size_t>(n)));
  }
  if (PyDict_Check(o)) {
    Map m;
    m.reserve(static_cast<std::size_t>(PyDict_Size(o)));
    PyObject *k, *v;
    Py_ssize_t pos = 0;
    while (PyDict_Next(o, &pos, &k, &v)) m.append_new(to_value(k), to_value(v));
    return Value(std::move(m));
  }
  if (PyList_Check(o)) return Value(seq_items(o, PyList_GET_SIZE(o), &PyList_GET_ITEM(o, 0)));
  if (PyTuple_Check(o)) return Value::tuple(seq_items(o, PyTuple_GET_SIZE(o), &PyTuple_GET_ITEM(o, 0)));
  if (PyBytes_Check(o))
    return Value::bytes(std::string(PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o))));
  if (PyAnySet_Check(o)) {
    List items;
    for (auto item : h) items.push_back(to_value(item));
    return Value::set(std::move(items));
  }
  for (const auto& hook : py_hooks())
    if (auto v = hook(h)) return std::move(*v);
  // NumPy scalars and arrays hold plain numbers.
  if (is_numpy(o) && PyObject_HasAttrString(o, "tolist"))
    return to_value(py::reinterpret_borrow<py::object>(h).attr("tolist")());
  type_error("cannot convert a value of type '" + py_type_name(h) + "'");
}

py::object to_python(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return py::none();
    case Kind::Bool: return py::bool_(v.bool_unchecked());
    case Kind::Int: return py::reinterpret_steal<py::object>(PyLong_FromLongLong(v.int_unchecked()));
    case Kind::Real: return py::reinterpret_steal<py::object>(PyFloat_FromDouble(v.real_unchecked()));
    case Kind::Str: {
      const std::string& s = v.as_str();
      if (s.size() <= 16)
        if (PyObject* cached = key_str(s)) return py::reinterpret_steal<py::object>(cached);
      PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
      if (!o) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(o);
    }
    case Kind::Bytes: return py::bytes(v.as_bytes());
    case Kind::List: {
      const List& l = v.as_list();
      PyObject* o = PyList_New(static_cast<Py_ssize_t>(l.size()));
      for (std::size_t i = 0; i < l.size(); ++i)
        PyList_SET_ITEM(o, static_cast<Py_ssize_t>(i), to_python(l[i]).release().ptr());
      return py::reinterpret_steal<py::object>(o);
    }
    case Kind::Tuple: {
      const List& l = v.as_list();
      PyObject* o = PyTuple_New(static_cast<Py_ssize_t>(l.size()));
      for (std::size_t i = 0; i < l.size(); ++i)
        PyTuple_SET_ITEM(o, static_cast<Py_ssize_t>(i), to_python(l[i]).release().ptr());
      return py::reinterpret_steal<py::object>(o);
    }
    case Kind::Set: {
      py::set s;
      for (const auto& item : v.as_list()) s.add(to_python(item));
      return s;
    }
    case Kind::Map: {
      auto d = py::reinterpret_steal<py::dict>(_PyDict_NewPresized(static_cast<Py_ssize_t>(v.size())));
      for (const auto& [k, val] : v.as_map()) {
        PyObject* ks = k.is_str() ? key_str(k.as_str()) : nullptr;
        py::object key = ks ? py::reinterpret_steal<py::object>(ks) : to_python(k);
        if (PyDict_SetItem(d.ptr(), key.ptr(), to_python(val).ptr()) != 0) throw py::error_already_set();
      }
      return d;
    }
    case Kind::Object: {
      const auto& ptr = v.as_object();
      const Object& obj = *ptr;
      if (auto* r = dynamic_cast<const PyRef*>(&obj)) return r->obj;
      for (const auto& hook : obj_hooks())
        if (auto o = hook(ptr)) return std::move(*o);
      type_error("cannot hand an object of type '" + obj.type_name() + "' to the host");
    }
  }
  return py::none();
}

}  // namespace orv::pyb
