// Text signatures for every bound function and class, so that inspect.signature and help()
// read them as they read Python code: each function's doc becomes
// "name(params)\n--\n\ndoc", the form CPython reads __text_signature__ from. A class's
// signature is that of its __init__.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "binder.hpp"

namespace orv::pyb {

namespace {

using py::detail::function_record;

// A default shown as written when Python can read it back as a literal, else as "...".
std::string default_text(const py::detail::argument_record& a) {
  if (!a.descr) return "...";
  static auto* literal_eval = new py::object(py::module_::import("ast").attr("literal_eval"));  // lives with the process
  try {
    (*literal_eval)(py::str(a.descr));
    return a.descr;
  } catch (const py::error_already_set&) {
    return "...";
  }
}

// The parameter list of one function record, in text-signature form; `with_self` keeps the
// leading self of a method. Self is a plain parameter: the host reaches a method through its
// class as an unbound function, and a bound method drops the first parameter itself.
std::string params_of(const function_record& r, bool with_self = true) {
  const std::size_t named = r.nargs - (r.has_args ? 1 : 0) - (r.has_kwargs ? 1 : 0);
  // Bound without names: positional only (self may be left out of the records).
  const bool unnamed = r.args.size() + (r.is_method && r.args.empty() ? 1 : 0) < named;
  const std::size_t pos_only = unnamed ? std::min<std::size_t>(r.nargs_pos, named) : r.nargs_pos_only;
  std::vector<std::string> out;
  std::size_t k = 0;  // index among the parameters that are not *args or **kwargs
  for (std::size_t p = 0; p < r.nargs; ++p) {
    if (r.has_args && p == r.nargs_pos) {
      out.push_back("*args");
      continue;
    }
    if (r.has_kwargs && p + 1 == r.nargs) {
      out.push_back("**kwargs");
      continue;
    }
    if (!r.has_args && k == r.nargs_pos) out.push_back("*");
    std::string name;
    if (k == 0 && r.is_method)
      name = "self";
    else if (k < r.args.size() && r.args[k].name)
      name = r.args[k].name;
    else
      name = "arg" + std::to_string(k - (r.is_method ? 1 : 0));
    if (k < r.args.size() && r.args[k].value) name += "=" + default_text(r.args[k]);
    out.push_back(name);
    ++k;
    if (pos_only > 0 && k == pos_only) out.push_back("/");
  }
  if (!with_self && r.is_method && !out.empty()) {
    out.erase(out.begin());
    if (!out.empty() && out.front() == "/") out.erase(out.begin());
  }
  std::string text;
  for (const auto& p : out) text += (text.empty() ? "" : ", ") + p;
  return text;
}

// The doc text of a function: one record's own doc, or each overload's signature and doc.
void install(py::handle fn, std::unordered_set<PyObject*>& seen) {
  function_record* r = record_of(fn);
  if (!r || !seen.insert(py::detail::get_function(fn).ptr()).second) return;
  std::string text = std::string(r->name) + "(";
  std::string doc;
  if (!r->next) {
    text += params_of(*r);
    if (r->doc) doc = r->doc;
  } else {
    text += r->is_method ? "self, *args, **kwargs" : "*args, **kwargs";
    for (const function_record* it = r; it; it = it->next) {
      doc += std::string(r->name) + "(" + params_of(*it, false) + ")\n";
      if (it->doc && *it->doc) doc += std::string("    ") + it->doc + "\n";
    }
  }
  text += ")\n--\n\n" + doc;
  std::free(const_cast<char*>(r->def->ml_doc));
  r->def->ml_doc = strdup(text.c_str());  // freed by pybind11 with the function
}

void walk(py::handle obj, const std::string& root, std::unordered_set<PyObject*>& visited,
          std::unordered_set<PyObject*>& seen) {
  if (!visited.insert(obj.ptr()).second) return;
  py::dict d = obj.attr("__dict__");
  for (auto item : d) {
    py::handle v = item.second;
    if (PyModule_Check(v.ptr())) {
      if (py::str(v.attr("__name__")).cast<std::string>().rfind(root, 0) == 0) walk(v, root, visited, seen);
    } else if (PyType_Check(v.ptr()) && py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(v.ptr()))) {
      walk(v, root, visited, seen);
    } else if (py::isinstance<py::staticmethod>(v)) {
      install(v.attr("__func__"), seen);
    } else {
      install(v, seen);
    }
  }
}

}  // namespace

// After every other binder.
ORV_BINDER(1000, signatures) {
  std::unordered_set<PyObject*> visited, seen;
  walk(m, py::str(m.attr("__name__")), visited, seen);
}

}  // namespace orv::pyb
