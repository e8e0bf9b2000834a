// Clock control, the host forms and the logging bridge, for tests and the Python layer.
#include <pybind11/stl.h>

#include "binder.hpp"
#include "convert.hpp"
#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"

namespace orv::pyb {

ORV_BINDER(0, foundation) {
  auto c = m.def_submodule("clock", "The core's wall clock");
  c.def("now", &clock::now);
  c.def("set_fixed", &clock::set_fixed, py::arg("t"));
  c.def("advance", &clock::advance, py::arg("dt"));
  c.def("reset", &clock::reset);

  auto f = m.def_submodule("hostfmt", "The host's printed forms, as the core writes them");
  f.def("repr", [](const Value& v) { return fmt::repr(v); }, py::arg("value"));
  f.def("str", [](const Value& v) { return fmt::str(v); }, py::arg("value"));
  f.def("round", &fmt::round_half_even, py::arg("x"), py::arg("ndigits") = 0);
  f.def("format", [](const Value& v, const std::string& format_spec) { return fmt::format(v, format_spec); }, py::arg("value"), py::arg("format_spec"));
  f.def("title", [](const std::string& s) { return fmt::title(s); }, py::arg("text"));
  f.def("capitalize", [](const std::string& s) { return fmt::capitalize(s); }, py::arg("text"));
  f.def("strftime", [](double t, const std::string& f) { return fmt::strftime(t, f); }, py::arg("timestamp"), py::arg("format"));
  f.def("strptime", [](const std::string& text, const std::string& f) {
    return fmt::epoch_from_utc(fmt::strptime(text, f));
  }, py::arg("text"), py::arg("format"));
  f.def("to_json", [](const Value& v, bool sort_keys, std::optional<int> indent) {
    return fmt::to_json(v, fmt::JsonStyle{sort_keys, indent.value_or(-1), true, true});
  }, py::arg("value"), py::arg("sort_keys") = false, py::arg("indent") = py::none());
  f.def("from_json", [](const std::string& s) { return fmt::from_json(s); }, py::arg("text"));
  f.def("to_yaml", [](const Value& v) { return fmt::to_yaml(v); }, py::arg("value"));
  f.def("from_yaml", [](const std::string& s) { return fmt::from_yaml(s); }, py::arg("text"));
  f.def("md5", [](const std::string& s) { return fmt::md5_hex(s); }, py::arg("text"));
  f.def("roundtrip", [](const Value& v) { return v; }, "Host object -> value -> host object", py::arg("value"));
  f.def("log", [](const std::string& logger, int level, const std::string& msg) {
    Logger(logger).log(static_cast<LogLevel>(level), msg);
  }, py::arg("logger"), py::arg("level"), py::arg("message"));
  f.def("host_print", [](const std::string& line) { host_print(line); }, py::arg("line"));
  f.def("raise_error", [](const std::string& kind, const std::string& msg) { orv::raise(kind.c_str(), msg); }, py::arg("kind"), py::arg("message"));
  f.def("raise_key_error", [](const Value& key) { orv::key_error(key); }, py::arg("key"));
}

}  // namespace orv::pyb
