// The front end's host surface: PostProcessor and the module-level shortcuts, with the checks
// that depend on the exact host types of the arguments.
#include <pybind11/stl.h>

#include <cstring>
#include <string>

#include "binder.hpp"
#include "convert.hpp"
#include "errors_py.hpp"
#include "paths.hpp"
#include "framework.hpp"
#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/release.hpp"
#include "orvane/frontend/post_processor.hpp"

namespace orv::pyb {

namespace {

const char* const kProcessorModule = "orvane_analytics.post_processing.processor";
const char* const kConfigModule = "orvane_analytics.post_processing.core.config";

enum class Want { Str, Bytes, Dict };

// Exact host type checks: a value of a derived type is refused too.
void check_arg(const char* name, py::handle v, Want want, bool nullable = true) {
  if (nullable && v.is_none()) return;
  PyObject* o = v.ptr();
  const bool ok = want == Want::Str ? PyUnicode_CheckExact(o) : want == Want::Bytes ? PyBytes_CheckExact(o)
                                                                                      : PyDict_CheckExact(o);
  if (ok) return;
  const char* expected = want == Want::Str ? "str" : want == Want::Bytes ? "bytes" : "dict";
  type_error(std::string("Argument '") + name + "' has incorrect type (expected " + expected + ", got " +
             py_type_name(v) + ")");
}

// A host object as a value; parts the value model cannot hold travel as the host objects
// themselves, so they reach a host use case unchanged and fail only where they are read.
Value lenient(py::handle h) { return to_value_lenient(h); }

// The text of a use-case key or category: UTF-8, a lone surrogate written as its backslash escape,
// so that a key the core cannot hold meets the error of an unknown key rather than a failed cast.
std::string key_text(py::handle s) {
  Py_ssize_t n = 0;
  if (const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n)) return std::string(p, static_cast<std::size_t>(n));
  PyErr_Clear();
  PyObject* b = PyUnicode_AsEncodedString(s.ptr(), "utf-8", "backslashreplace");
  if (!b) throw py::error_already_set();
  std::string out(PyBytes_AS_STRING(b), static_cast<std::size_t>(PyBytes_GET_SIZE(b)));
  Py_DECREF(b);
  return out;
}
Value category_text(py::handle c) { return c.is_none() ? Value() : Value(key_text(c)); }

// The default of a category that may be left out but not given as None.
py::handle unset_category() {
  static PyObject* const unset = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&PyBaseObject_Type));  // lives with the process
  return unset;
}

Map lenient_kwargs(const py::kwargs& kw) {
  Map m;
  m.reserve(kw.size());
  for (auto [k, v] : kw) m.set(to_value(k), lenient(v));
  return m;
}

// The record base as the processor module names it now (the host may rebind it).
py::object base_config_class() {
  // Names interned once: this runs on every call with a configuration.
  static PyObject* const module_name = PyUnicode_InternFromString(kProcessorModule);
  static PyObject* const class_name = PyUnicode_InternFromString("BaseConfig");
  if (PyObject* mod = PyImport_GetModule(module_name)) {
    py::object m = py::reinterpret_steal<py::object>(mod);
    if (PyObject* cls = PyObject_GetAttr(m.ptr(), class_name)) return py::reinterpret_steal<py::object>(cls);
    PyErr_Clear();
  } else if (PyErr_Occurred()) {
    PyErr_Clear();
  }
  return py::module_::import(kConfigModule).attr("BaseConfig");
}

bool is_path(py::handle h) {
  static auto* path_cls = new py::object(py::module_::import("pathlib").attr("Path"));
  return py::isinstance(h, *path_cls);
}

// Sort a host configuration by kind; paths (a str or a Path: bytes and other os.PathLike objects are
// of no supported kind here) only where a file may be named. A map equal to one `front` parsed from
// the same object (or last) is handed over as that, unconverted.
frontend::ConfigInput config_input(py::handle config, bool paths, const frontend::PostProcessor* front = nullptr) {
  frontend::ConfigInput in;
  PyObject* o = config.ptr();
  if (py::isinstance(config, base_config_class())) {
    in.kind = frontend::ConfigInput::Kind::Record;
    in.value = lenient(config);
  } else if (PyDict_Check(o)) {
    in.kind = frontend::ConfigInput::Kind::Map;
    in.origin = reinterpret_cast<std::uintptr_t>(o);
    if (frontend::ParsedMapPtr seen = front ? front->parsed_map(in.origin) : nullptr; seen && same_as(config, seen->map)) {
      in.value = seen->map;
      in.parsed = std::move(seen);
    } else {
      in.value = lenient(config);
    }
  } else if (paths && (PyUnicode_Check(o) || is_path(config))) {
    in.kind = frontend::ConfigInput::Kind::Path;
    in.value = Value(fs_path_arg(config));
  } else {
    in.kind = frontend::ConfigInput::Kind::Other;
    in.type_display = py::str(py::type::handle_of(config));
  }
  return in;
}

// validate_config's answer: f on the sorted configuration; one the binding cannot read (too deep,
// holding itself) is answered as a failure while validating.
template <class F>
Value validated(py::handle config, F&& f) {
  frontend::ConfigInput in;
  try {
    in = config_input(config, false);
  } catch (ThreadExit&) {
    throw;
  } catch (...) {
    return frontend::PostProcessor::validation_failed(std::current_exception());
  }
  return f(in);
}

// A file path argument: str, bytes and path objects as the system's bytes of the name.
Value path_value(py::handle p) {
  if (is_path_arg(p)) return Value(fs_path_arg(p));
  return lenient(p);
}

// A failure the front end caught: host exceptions keep their class; kinds that do not derive
// from the host's Exception (interrupts, exit requests) pass.
std::optional<frontend::CaughtError> classify_host(std::exception_ptr p) {
  try {
    std::rethrow_exception(p);
  } catch (const PyRaised& e) {
    py::object info = exception_info(p);
    if (!PyObject_IsSubclass(py::tuple(info)[0].ptr(), PyExc_Exception)) return std::nullopt;
    return frontend::CaughtError{e.kind(), e.what()};
  } catch (py::error_already_set& e) {
    if (is_host_interrupt(e)) return std::nullopt;
    return frontend::CaughtError{host_type_name(Py_TYPE(e.value().ptr())), exception_text(e.value())};
  } catch (...) {
  }
  return frontend::classify_native(p);
}

// A record's to_dict(): the host's own where a host record type overrides it.
Value host_to_dict(const Value& v) {
  static auto* base_to_dict = new py::object(py::module_::import(kConfigModule).attr("BaseConfig").attr("to_dict"));
  const ConfigRecord* rec = record_of(v);
  if (auto* ref = rec ? dynamic_cast<const PyRef*>(rec->host.get()) : nullptr) {
    py::object own = py::type::handle_of(ref->obj).attr("to_dict");
    if (!own.is(*base_to_dict)) return guard_host([&] { return lenient(ref->obj.attr("to_dict")()); });
  }
  if (!rec) attribute_error("'" + std::string(v.type_name()) + "' object has no attribute 'to_dict'");
  return rec->to_dict();
}

// A record's validate(): host records answer for themselves (subclasses may override it).
Value host_validate(const Value& v) {
  const ConfigRecord* rec = record_of(v);
  if (rec && !rec->host) return Value(rec->validate());
  return guard_host([&] { return lenient(to_python(v).attr("validate")()); });
}

// PostProcessor.process: the checks on the host types of the arguments, the conversions, the call.
ResultPtr process_call(frontend::PostProcessor& self, py::handle data, py::handle config, py::handle input_bytes,
                       py::handle context, py::handle stream_key, py::handle stream_info) {
  check_arg("input_bytes", input_bytes, Want::Bytes);
  check_arg("stream_key", stream_key, Want::Str);
  check_arg("stream_info", stream_info, Want::Dict);
  const double start = clock::now();
  drop_left_host_refs();
  Value d, ctx, info, bytes, key;
  frontend::ConfigInput in;
  try {
    ctx = lenient(context);  // first: the error result carries it
    d = lenient(data);
    in = config_input(config, true, &self);
    info = lenient(stream_info);
    bytes = to_value(input_bytes);
    key = to_value(stream_key);  // a text the core cannot hold (a lone surrogate) fails here
  } catch (ThreadExit&) {
    throw;
  } catch (...) {
    return self.process_failed(std::current_exception(), start, ctx);
  }
  ReleaseOnInterrupt hand_over(d);  // a frame the host interrupts is freed apart: the exception comes at once
  return self.process(d, in, bytes, std::move(ctx), key, info);
}

// process_simple on `self`, or on a front end of its own when there is none (the module's shortcut).
ResultPtr simple_call(frontend::PostProcessor* self, py::handle data, py::handle usecase, py::handle category,
                      py::handle context, py::handle stream_key, py::handle stream_info, const py::kwargs& config_params) {
  check_arg("usecase", usecase, Want::Str, false);
  check_arg("category", category, Want::Str);
  check_arg("stream_key", stream_key, Want::Str);
  check_arg("stream_info", stream_info, Want::Dict);
  const std::string name = key_text(usecase);
  const Value cat = category_text(category);
  std::optional<frontend::PostProcessor> fresh;
  auto front = [&]() -> frontend::PostProcessor& { return self ? *self : fresh ? *fresh : fresh.emplace(); };
  drop_left_host_refs();
  Value d, ctx, info, key;
  Map settings;
  try {
    ctx = lenient(context);
    d = lenient(data);
    info = lenient(stream_info);
    settings = lenient_kwargs(config_params);
    key = to_value(stream_key);
  } catch (ThreadExit&) {
    throw;
  } catch (...) {
    return front().process_simple_failed(std::current_exception(), name, cat, ctx);
  }
  ReleaseOnInterrupt hand_over(d);
  return front().process_simple(d, name, cat, ctx, key, info, settings);
}

// The same call through the host's fast calling convention: arguments arrive as an array with the
// keyword names apart, so no argument tuple or keyword dict is made for a call once per frame.
constexpr const char* kProcessParams[] = {"data", "config", "input_bytes", "context", "stream_key", "stream_info"};
constexpr Py_ssize_t kProcessArgs = 6;

// The instance comes first among the positional arguments, as the host's bound method hands it over.
PyObject* process_fast(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  try {
    if (nargs < 1 || !py::isinstance<frontend::PostProcessor>(args[0]))
      type_error("process() must be called on a PostProcessor");
    PyObject* self = args[0];
    ++args;
    --nargs;
    static PyObject* names[kProcessArgs] = {};
    if (!names[0])
      for (Py_ssize_t i = 0; i < kProcessArgs; ++i) names[i] = PyUnicode_InternFromString(kProcessParams[i]);
    if (nargs > kProcessArgs)
      type_error("process() takes at most " + std::to_string(kProcessArgs) + " arguments (" +
                 std::to_string(nargs) + " given)");
    PyObject* given[kProcessArgs] = {};
    for (Py_ssize_t i = 0; i < nargs; ++i) given[i] = args[i];
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      PyObject* name = PyTuple_GET_ITEM(kwnames, k);
      Py_ssize_t at = 0;
      while (at < kProcessArgs && name != names[at]) ++at;  // the host interns keyword names
      if (at == kProcessArgs)
        for (at = 0; at < kProcessArgs; ++at)
          if (PyUnicode_Compare(name, names[at]) == 0) break;
      if (at == kProcessArgs)
        type_error("process() got an unexpected keyword argument '" + py::str(name).cast<std::string>() + "'");
      if (given[at])
        type_error(std::string("process() got multiple values for argument '") + kProcessParams[at] + "'");
      given[at] = args[nargs + k];
    }
    for (Py_ssize_t i = 0; i < 2; ++i)
      if (!given[i]) type_error(std::string("process() missing required argument '") + kProcessParams[i] + "'");
    auto none = [](PyObject* o) { return py::handle(o ? o : Py_None); };
    frontend::PostProcessor& pp = py::handle(self).cast<frontend::PostProcessor&>();
    ResultPtr r = process_call(pp, given[0], given[1], none(given[2]), none(given[3]), none(given[4]), none(given[5]));
    return py::cast(std::move(r)).release().ptr();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (ThreadExit&) {
    throw;
  } catch (...) {
    if (!py::detail::apply_exception_translators(py::detail::get_local_internals().registered_exception_translators) &&
        !py::detail::apply_exception_translators(py::detail::get_internals().registered_exception_translators))
      PyErr_SetString(PyExc_SystemError, "Exception escaped from default exception translator!");
  }
  return nullptr;
}

ResultPtr result_arg(py::handle r) {
  if (!py::isinstance<ProcessingResult>(r))
    attribute_error("'" + py_type_name(r) + "' object has no attribute 'processing_time'");
  return r.cast<ResultPtr>();
}

}  // namespace

ORV_BINDER(30, frontend) {
  auto fe = m.def_submodule("frontend", "The front end through which the host runs every use case");

  frontend::frontend_hooks().classify = classify_host;
  frontend::frontend_hooks().to_dict = host_to_dict;
  frontend::frontend_hooks().validate = host_validate;
  frontend::frontend_hooks().check_result = check_host_keys;

  py::list rows;
  for (const frontend::RegistryRow& r : frontend::registry_rows()) rows.append(py::make_tuple(r.category, r.key, r.class_name));
  fe.attr("REGISTRY_ROWS") = rows;

  py::class_<frontend::PostProcessor, std::shared_ptr<frontend::PostProcessor>> pp(fe, "PostProcessor");
  pp.attr("__module__") = kProcessorModule;
  pp.def(py::init<>());

  pp.def("process", &process_call, py::arg("data"), py::arg("config"), py::arg("input_bytes") = py::none(),
         py::arg("context") = py::none(), py::arg("stream_key") = py::none(), py::arg("stream_info") = py::none());

  pp.def(
      "process_simple",
      [](frontend::PostProcessor& self, py::handle data, py::handle usecase, py::handle category, py::handle context,
         py::handle stream_key, py::handle stream_info, py::kwargs config_params) {
        return simple_call(&self, data, usecase, category, context, stream_key, stream_info, config_params);
      },
      py::arg("data"), py::arg("usecase"), py::arg("category") = py::none(), py::arg("context") = py::none(),
      py::arg("stream_key") = py::none(), py::arg("stream_info") = py::none());

  pp.def(
      "process_from_file",
      [](frontend::PostProcessor& self, py::handle data, py::handle config_file, py::handle context, py::handle stream_key,
         py::handle stream_info) {
        check_arg("stream_key", stream_key, Want::Str);
        check_arg("stream_info", stream_info, Want::Dict);
        drop_left_host_refs();
        Value d, path, ctx, info, key;
        try {
          ctx = lenient(context);
          d = lenient(data);
          path = path_value(config_file);
          info = lenient(stream_info);
          key = to_value(stream_key);
        } catch (ThreadExit&) {
          throw;
        } catch (...) {
          return self.process_from_file_failed(std::current_exception(), ctx);
        }
        ReleaseOnInterrupt hand_over(d);
        return self.process_from_file(d, path, ctx, key, info);
      },
      py::arg("data"), py::arg("config_file"), py::arg("context") = py::none(), py::arg("stream_key") = py::none(),
      py::arg("stream_info") = py::none());

  // Steps of process.
  pp.def(
      "_create_error_result",
      [](frontend::PostProcessor&, py::handle message, py::handle error_type, py::handle usecase, py::handle category,
         py::handle context) {
        check_arg("message", message, Want::Str, false);
        check_arg("error_type", error_type, Want::Str, false);
        check_arg("usecase", usecase, Want::Str, false);
        check_arg("category", category, Want::Str, false);
        return make_error_result(message.cast<std::string>(), error_type.cast<std::string>(),
                                 usecase.cast<std::string>(), category.cast<std::string>(), lenient(context));
      },
      py::arg("message"), py::arg("error_type") = "ProcessingError", py::arg("usecase") = "",
      py::arg("category") = "", py::arg("context") = py::none());
  pp.def("_parse_config",
         [](const frontend::PostProcessor& self, py::handle config) { return self.parse_config(config_input(config, true)); },
         py::arg("config"));
  pp.def(
      "_generate_cache_key",
      [](const frontend::PostProcessor& self, py::handle config, py::handle stream_key) {
        check_arg("stream_key", stream_key, Want::Str);
        return self.generate_cache_key(lenient(config), to_value(stream_key));
      },
      py::arg("config"), py::arg("stream_key") = py::none());
  pp.def(
      "_get_use_case_instance",
      [](frontend::PostProcessor& self, py::handle config, py::handle stream_key) {
        check_arg("stream_key", stream_key, Want::Str);
        return to_python(Value(self.get_use_case_instance(lenient(config), to_value(stream_key))));
      },
      py::arg("config"), py::arg("stream_key") = py::none());
  pp.def("_update_statistics", [](frontend::PostProcessor& self, py::handle result) { self.update_statistics(*result_arg(result)); },
         py::arg("result"));
  pp.def("_register_use_cases", &frontend::PostProcessor::register_use_cases);

  // Configuration and catalogue.
  pp.def(
      "create_config",
      [](const frontend::PostProcessor& self, py::handle usecase, py::handle category, py::kwargs kwargs) {
        check_arg("usecase", usecase, Want::Str, false);
        check_arg("category", category, Want::Str, false);
        return self.create_config(key_text(usecase), key_text(category), lenient_kwargs(kwargs));
      },
      py::arg("usecase"), py::arg("category") = "general");
  pp.def("load_config", [](const frontend::PostProcessor& self, py::handle file_path) { return self.load_config(path_value(file_path)); },
         py::arg("file_path"));
  pp.def(
      "save_config",
      [](const frontend::PostProcessor& self, py::handle config, py::handle file_path, py::handle format) {
        check_arg("format", format, Want::Str, false);
        self.save_config(lenient(config), path_value(file_path), format.cast<std::string>());
      },
      py::arg("config"), py::arg("file_path"), py::arg("format") = "json");
  pp.def(
      "get_config_template",
      [](const frontend::PostProcessor& self, py::handle usecase) {
        check_arg("usecase", usecase, Want::Str, false);
        return self.get_config_template(key_text(usecase));
      },
      py::arg("usecase"));
  pp.def("list_available_usecases", &frontend::PostProcessor::list_available_usecases);
  pp.def("get_supported_usecases", &frontend::PostProcessor::get_supported_usecases);
  pp.def(
      "get_use_case_schema",
      [](const frontend::PostProcessor& self, py::handle usecase, py::handle category) {
        check_arg("usecase", usecase, Want::Str, false);
        // Left out, the category is the key's registry category; given, it is a text.
        const bool given = !category.is(unset_category());
        if (given) check_arg("category", category, Want::Str, false);
        return self.get_use_case_schema(key_text(usecase),
                                        given ? std::optional<std::string>(key_text(category)) : std::nullopt);
      },
      py::arg("usecase"), py::arg("category") = unset_category());
  pp.def("validate_config",
         [](const frontend::PostProcessor& self, py::handle config) {
           return validated(config, [&](const frontend::ConfigInput& in) { return self.validate_config(in); });
         },
         py::arg("config"));

  // Statistics and cache maintenance.
  pp.def("get_statistics", &frontend::PostProcessor::get_statistics);
  pp.def("reset_statistics", &frontend::PostProcessor::reset_statistics);
  pp.def("get_cache_stats", &frontend::PostProcessor::get_cache_stats);
  pp.def("clear_use_case_cache", &frontend::PostProcessor::clear_use_case_cache);

  // Module-level shortcuts, each on a new front end.
  fe.def(
      "process_simple",
      [](py::handle data, py::handle usecase, py::handle category, py::kwargs config) {
        py::object context = py::none(), stream_key = py::none(), stream_info = py::none();
        if (config.contains("context")) context = config.attr("pop")("context");
        if (config.contains("stream_key")) stream_key = config.attr("pop")("stream_key");
        if (config.contains("stream_info")) stream_info = config.attr("pop")("stream_info");
        return simple_call(nullptr, data, usecase, category, context, stream_key, stream_info, config);
      },
      py::arg("data"), py::arg("usecase"), py::arg("category") = py::none());
  fe.def(
      "create_config_template",
      [](py::handle usecase) {
        check_arg("usecase", usecase, Want::Str, false);
        return frontend::create_config_template(key_text(usecase));
      },
      py::arg("usecase"));
  fe.def("list_available_usecases", [] { return frontend::list_available_usecases(); });
  fe.def("validate_config",
         [](py::handle config) { return validated(config, [](const frontend::ConfigInput& in) { return validate_config(in); }); },
         py::arg("config"));
}

// After docs and signatures: PostProcessor.process becomes a method of the fast calling convention
// with the same doc and signature.
ORV_BINDER(1010, frontend_fast_calls) {
  py::object cls = m.attr("frontend").attr("PostProcessor");
  py::object bound = cls.attr("__dict__")["process"];
  py::object fn = py::reinterpret_borrow<py::object>(PyInstanceMethod_GET_FUNCTION(bound.ptr()));
  static PyMethodDef def{"process", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&process_fast)),
                         METH_FASTCALL | METH_KEYWORDS, nullptr};
  const std::string doc = "process" + py::str(fn.attr("__text_signature__")).cast<std::string>() + "\n--\n\n" +
                          py::str(fn.attr("__doc__")).cast<std::string>();
  def.ml_doc = strdup(doc.c_str());  // lives with the process
  py::object fast = py::reinterpret_steal<py::object>(PyCFunction_NewEx(&def, nullptr, fn.attr("__module__").ptr()));
  if (!fast) throw py::error_already_set();
  py::object method = py::reinterpret_steal<py::object>(PyInstanceMethod_New(fast.ptr()));
  if (!method) throw py::error_already_set();
  cls.attr("process") = method;
}

}  // namespace orv::pyb
