// The basic counting-and-tracking use case.
#include "binder.hpp"
#include "convert.hpp"
#include "errors_py.hpp"
#include "framework.hpp"
#include "orvane/usecases/basic_counting_tracking.hpp"

namespace orv::pyb {

ORV_BINDER(80, basic_counting_tracking) {
  using T = orv::usecases::BasicCountingTrackingUseCase;
  auto sm = m.def_submodule("usecases");
  auto cls = bind_use_case<T, BaseProcessor>(sm, "BasicCountingTrackingUseCase", T::kModule);
  // process() answers with a result whatever the arguments hold: values the core cannot hold
  // travel as the host objects themselves, as through the front end, and arguments that cannot be
  // read at all (nested too deep, holding themselves) are an error result. Interrupts pass.
  cls.def(
      "process",
      [](T& self, py::handle data, py::handle config, py::handle context, py::handle stream_info) {
        if (!stream_info.is_none() && !PyDict_Check(stream_info.ptr()))
          type_error("Argument 'stream_info' has incorrect type (expected dict, got " + py_type_name(stream_info) + ")");
        drop_left_host_refs();
        Value d, cfg, ctx, info;
        try {
          ctx = to_value_lenient(context);
          cfg = to_value_lenient(config);
          d = to_value_lenient(data);
          info = to_value(stream_info);
        } catch (py::error_already_set& e) {
          if (is_host_interrupt(e)) throw;
          return self.failed(from_python_error(e), ctx);
        } catch (const HostError& e) {
          return self.failed(e, ctx);
        }
        CallGuard hold(self);  // one call at a time on an instance
        return object_failure_checked(self.process(d, cfg, ctx, info));
      },
      py::arg("data"), py::arg("config"), py::arg("context") = py::none(), py::arg("stream_info") = py::none());
  cls.def_free("create_default_config", [](py::object, py::kwargs kw) {
    Map overrides;
    for (auto [k, v] : kw) overrides.set(to_value(k), to_value(v));
    return to_python(Value(T::create_default_config(overrides)));
  });
}

}  // namespace orv::pyb
