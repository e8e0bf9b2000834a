// The core framework's host surface: results, context, the use-case base, the registry,
// configuration records and the configuration manager.
#include <pybind11/stl.h>

#include <unordered_map>

#include "binder.hpp"
#include "convert.hpp"
#include "declared.hpp"
#include "errors_py.hpp"
#include "paths.hpp"
#include "framework.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/framework/processor.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"

namespace orv::pyb {

namespace {

// ---------------------------------------------------------------- class objects

struct ClassLinks {
  std::unordered_map<PyObject*, ClassPtr> by_type;
  std::unordered_map<const UseCaseClass*, py::object> by_class;
};
ClassLinks& links() {
  static auto* l = new ClassLinks();  // lives with the interpreter
  return *l;
}

// A host class registered by the host itself.
class HostClass final : public UseCaseClass {
 public:
  explicit HostClass(py::object cls) : cls_(std::move(cls)) {}
  ~HostClass() override { drop_host_ref(cls_); }
  std::string class_name() const override { return py::str(cls_.attr("__name__")); }
  std::string qualified_name() const override {
    return std::string(py::str(cls_.attr("__module__"))) + "." + class_name();
  }
  ProcessorPtr instantiate() const override {
    py::gil_scoped_acquire gil;
    return guard_host([&] {
      py::object inst = cls_();
      if (!py::isinstance<BaseProcessor>(inst))
        type_error("use case class " + class_name() + " does not derive from BaseProcessor");
      // The host object lives as long as the core holds the instance, so its overrides stay.
      ProcessorPtr p = inst.cast<ProcessorPtr>();
      auto keep = std::make_shared<PyRef>(std::move(inst));
      return ProcessorPtr(keep, p.get());
    });
  }
  bool same_as(const UseCaseClass& o) const override {
    auto* h = dynamic_cast<const HostClass*>(&o);
    return h && h->cls_.is(cls_);
  }
  const py::object& cls() const { return cls_; }

 private:
  py::object cls_;
};

// ---------------------------------------------------------------- records

std::unordered_map<std::string, py::object>& record_classes() {
  static auto* m = new std::unordered_map<std::string, py::object>();
  return *m;
}

// A host record as a core record. Read leniently, an attribute the model cannot hold (a Decimal)
// travels as the host object, as it does in a settings map: the record stays a record.
std::optional<Value> record_from_host(py::handle h, bool lenient) {
  PyObject* tp = reinterpret_cast<PyObject*>(Py_TYPE(h.ptr()));
  PyObject* tag = PyObject_GetAttrString(tp, "__orv_record__");
  if (!tag) {
    PyErr_Clear();
    return std::nullopt;
  }
  py::object name = py::reinterpret_steal<py::object>(tag);
  const RecordType* t = find_record_type(py::str(name).cast<std::string>());
  if (!t) return std::nullopt;
  // The attributes as one map: their nesting counts in the conversion under way (a record may
  // hold itself), and an attribute's name is held while its value is read.
  py::dict attrs = py::reinterpret_borrow<py::object>(h).attr("__dict__");
  Value fields = lenient ? to_value_lenient(attrs) : to_value(attrs);
  auto rec = std::make_shared<ConfigRecord>(*t, std::move(fields.mut_map()));
  rec->host = std::make_shared<PyRef>(py::reinterpret_borrow<py::object>(h));
  std::string host_name = py::str(py::type::handle_of(h).attr("__name__"));
  if (host_name != t->name) rec->host_type_name = host_name;
  return Value(std::move(rec));
}

py::object record_to_host(const ConfigRecord& r) {
  if (auto* ref = dynamic_cast<const PyRef*>(r.host.get())) return ref->obj;
  auto it = record_classes().find(r.type().name);
  if (it == record_classes().end()) type_error("no host class for record " + r.type().name);
  py::object obj = it->second.attr("__new__")(it->second);
  py::dict d = obj.attr("__dict__");
  for (const auto& [k, v] : r.fields()) d[to_python(k)] = to_python(v);
  return obj;
}

RecordPtr record_arg(py::handle h) {
  Value v = to_value(h);
  auto rec = v.object_ptr<ConfigRecord>();
  if (!rec) type_error("expected a configuration record, got " + py_type_name(h));
  return rec;
}

Map kwargs_map(const py::kwargs& kw) {
  Map m;
  for (auto [k, v] : kw) m.set(to_value(k), to_value(v));
  return m;
}

// ---------------------------------------------------------------- enums

py::object& status_enum() {
  static auto* e = new py::object();
  return *e;
}
py::object status_to_host(ProcessingStatus s) { return status_enum()(status_value(s)); }
ProcessingStatus status_from_host(py::handle h) {
  std::string v = py::str(py::hasattr(h, "value") ? h.attr("value") : py::reinterpret_borrow<py::object>(h));
  if (v == "success") return ProcessingStatus::Success;
  if (v == "warning") return ProcessingStatus::Warning;
  if (v == "error") return ProcessingStatus::Error;
  value_error("unknown processing status: " + v);
}
py::object& format_enum() {
  static auto* e = new py::object();
  return *e;
}
// A format text reads back as the enum member, as the host stores it.
py::object format_to_host(const Value& v) {
  if (v.is_str()) {
    const std::string& s = v.as_str();
    for (const char* f : {result_format::DETECTION, result_format::CLASSIFICATION, result_format::OBJECT_TRACKING,
                          result_format::ACTIVITY_RECOGNITION})
      if (s == f) return format_enum()(s);
  }
  return to_python(v);
}

template <class T, class M>
void value_prop(py::class_<T, std::shared_ptr<T>>& c, const char* name, M T::*member) {
  c.def_property(
      name, [member](const T& self) { return to_python(self.*member); },
      [member](T& self, py::handle v) { self.*member = to_value(v); });
}

}  // namespace

void link_native_class(py::handle py_type, ClassPtr native) {
  links().by_type[py_type.ptr()] = native;
  links().by_class[native.get()] = py::reinterpret_borrow<py::object>(py_type);
}

py::object host_class_of(const UseCaseClass& cls) {
  if (auto* h = dynamic_cast<const HostClass*>(&cls)) return h->cls();
  auto it = links().by_class.find(&cls);
  if (it != links().by_class.end()) return it->second;
  type_error("no host class for " + cls.class_name());
}

ClassPtr class_from_host(py::handle cls) {
  auto it = links().by_type.find(cls.ptr());
  if (it != links().by_type.end()) return it->second;
  return std::make_shared<HostClass>(py::reinterpret_borrow<py::object>(cls));
}

ORV_BINDER(20, framework) {
  auto core = m.def_submodule("core", "Core framework");
  const char* base_mod = "orvane_analytics.post_processing.core.base";
  py::object Enum = py::module_::import("enum").attr("Enum");

  status_enum() = Enum("ProcessingStatus",
                       py::make_tuple(py::make_tuple("SUCCESS", "success"), py::make_tuple("ERROR", "error"),
                                      py::make_tuple("WARNING", "warning")),
                       py::arg("module") = base_mod);
  core.attr("ProcessingStatus") = status_enum();
  format_enum() = Enum("ResultFormat",
                       py::make_tuple(py::make_tuple("DETECTION", "detection"),
                                      py::make_tuple("CLASSIFICATION", "classification"),
                                      py::make_tuple("OBJECT_TRACKING", "object_tracking"),
                                      py::make_tuple("ACTIVITY_RECOGNITION", "activity_recognition")),
                       py::arg("module") = base_mod, py::arg("type") = py::module_::import("builtins").attr("str"));
  core.attr("ResultFormat") = format_enum();

  // ProcessingContext
  py::class_<ProcessingContext, std::shared_ptr<ProcessingContext>> ctx(core, "ProcessingContext", py::dynamic_attr());
  ctx.attr("__module__") = base_mod;
  ctx.def(py::init([](py::handle input_format, py::handle confidence_threshold, py::handle enable_tracking,
                      py::handle enable_analytics, py::handle enable_counting, py::handle input_size,
                      py::handle metadata) {
            auto c = std::make_shared<ProcessingContext>();
            c->input_format = to_value(input_format);
            c->confidence_threshold = to_value(confidence_threshold);
            c->enable_tracking = to_value(enable_tracking);
            c->enable_analytics = to_value(enable_analytics);
            c->enable_counting = to_value(enable_counting);
            c->input_size = to_value(input_size);
            c->metadata = metadata.is_none() ? Value(Map{}) : to_value(metadata);
            return c;
          }),
          py::kw_only(), py::arg("input_format") = py::none(), py::arg("confidence_threshold") = py::none(),
          py::arg("enable_tracking") = false, py::arg("enable_analytics") = false,
          py::arg("enable_counting") = true, py::arg("input_size") = py::none(), py::arg("metadata") = py::none());
  ctx.def_property(
      "input_format", [](const ProcessingContext& c) { return format_to_host(c.input_format); },
      [](ProcessingContext& c, py::handle v) { c.input_format = to_value(v); });
  value_prop(ctx, "confidence_threshold", &ProcessingContext::confidence_threshold);
  value_prop(ctx, "enable_tracking", &ProcessingContext::enable_tracking);
  value_prop(ctx, "enable_analytics", &ProcessingContext::enable_analytics);
  value_prop(ctx, "enable_counting", &ProcessingContext::enable_counting);
  value_prop(ctx, "input_size", &ProcessingContext::input_size);
  value_prop(ctx, "metadata", &ProcessingContext::metadata);
  value_prop(ctx, "end_time", &ProcessingContext::end_time);
  value_prop(ctx, "processing_time", &ProcessingContext::processing_time);
  ctx.def_readwrite("start_time", &ProcessingContext::start_time);
  ctx.def_readonly("completed", &ProcessingContext::completed);
  ctx.def("mark_completed", &ProcessingContext::mark_completed);
  ctx.def("__repr__", &ProcessingContext::repr);
  ctx.def("__getattr__", [](const ProcessingContext& c, const std::string& name) {
    if (const Value* v = c.attributes.find(Value(name))) return to_python(*v);
    throw py::attribute_error("'ProcessingContext' object has no attribute '" + name + "'");
  });

  // ProcessingResult
  py::class_<ProcessingResult, std::shared_ptr<ProcessingResult>> res(core, "ProcessingResult", py::dynamic_attr());
  res.attr("__module__") = base_mod;
  res.def(py::init([](py::handle data, py::handle status, py::handle usecase, py::handle category,
                      py::handle context, py::handle error_message, py::handle error_type, py::handle summary,
                      double processing_time, py::handle insights, py::handle predictions, py::handle metrics,
                      py::handle human_text, py::handle warnings) {
            auto r = std::make_shared<ProcessingResult>();
            r->data = to_value(data);
            r->status = status.is_none() ? ProcessingStatus::Success : status_from_host(status);
            r->usecase = to_value(usecase).is_null() ? "" : py::str(usecase).cast<std::string>();
            r->category = to_value(category).is_null() ? "" : py::str(category).cast<std::string>();
            r->context = to_value(context);
            r->error_message = to_value(error_message);
            r->error_type = to_value(error_type);
            r->summary = to_value(summary);
            r->processing_time = processing_time;
            if (!insights.is_none()) {
              const Value v = to_value(insights);
              r->insights = v.as_list();
            }
            if (!predictions.is_none()) r->predictions = to_value(predictions);
            if (!metrics.is_none()) r->metrics = to_value(metrics);
            r->human_text = to_value(human_text);
            if (!warnings.is_none()) {
              const Value v = to_value(warnings);
              r->warnings = v.as_list();
            }
            return r;
          }),
          py::arg("data") = py::none(), py::arg("status") = py::none(), py::arg("usecase") = "",
          py::arg("category") = "", py::arg("context") = py::none(), py::arg("error_message") = py::none(),
          py::arg("error_type") = py::none(), py::arg("summary") = "", py::arg("processing_time") = 0.0,
          py::arg("insights") = py::none(), py::arg("predictions") = py::none(), py::arg("metrics") = py::none(),
          py::arg("human_text") = "", py::arg("warnings") = py::none());
  res.def_property(
      "data", [](const ProcessingResult& r) { return to_python_kept(r.data, r.data_view); },
      [](ProcessingResult& r, py::handle v) { r.data = to_value(v); });
  res.def_property(
      "status", [](const ProcessingResult& r) { return status_to_host(r.status); },
      [](ProcessingResult& r, py::handle v) { r.status = status_from_host(v); });
  res.def_readwrite("usecase", &ProcessingResult::usecase);
  res.def_readwrite("category", &ProcessingResult::category);
  value_prop(res, "context", &ProcessingResult::context);
  value_prop(res, "error_message", &ProcessingResult::error_message);
  value_prop(res, "error_type", &ProcessingResult::error_type);
  value_prop(res, "summary", &ProcessingResult::summary);
  res.def_readwrite("processing_time", &ProcessingResult::processing_time);
  res.def_property(
      "insights", [](const ProcessingResult& r) { return to_python(Value(r.insights)); },
      [](ProcessingResult& r, py::handle h) {
        const Value v = to_value(h);
        r.insights = v.as_list();
      });
  value_prop(res, "predictions", &ProcessingResult::predictions);
  value_prop(res, "metrics", &ProcessingResult::metrics);
  value_prop(res, "human_text", &ProcessingResult::human_text);
  res.def_property(
      "warnings", [](const ProcessingResult& r) { return to_python(Value(r.warnings)); },
      [](ProcessingResult& r, py::handle h) {
        const Value v = to_value(h);
        r.warnings = v.as_list();
      });
  res.def("add_warning", [](ProcessingResult& r, const std::string& w) { r.add_warning(w); }, py::arg("warning"));
  res.def("is_success", &ProcessingResult::is_success);
  res.def("__repr__", &ProcessingResult::repr);

  // BaseProcessor
  DeclaredClass<BaseProcessor, PyUseCase<BaseProcessor>, std::shared_ptr<BaseProcessor>> bp(core, "BaseProcessor",
                                                                                          py::dynamic_attr());
  bp.attr("__module__") = base_mod;
  bp.def(py::init<std::string>(), py::arg("name"));
  bp.def_readwrite("name", &BaseProcessor::name);
  bp.def_readwrite("category", &BaseProcessor::category);
  bp.def_property_readonly("logger", [](const BaseProcessor& p) {
    return py::module_::import("logging").attr("getLogger")(p.logger.name());
  });
  bp.def(
      "process",
      [](BaseProcessor& self, const Value& data, const Value& config, const Value& context, py::handle stream_info) {
        if (!stream_info.is_none() && !PyDict_Check(stream_info.ptr()))
          type_error("Argument 'stream_info' has incorrect type (expected dict, got " + py_type_name(stream_info) + ")");
        drop_left_host_refs();
        CallGuard hold(self);  // one call at a time on an instance
        return object_failure_checked(self.process(data, config, context, to_value(stream_info)));
      },
      py::arg("data"), py::arg("config"), py::arg("context") = py::none(), py::arg("stream_info") = py::none());
  bp.def_free("get_config_schema", &BaseProcessor::get_config_schema);
  bp.def_free("create_result",
         [](const BaseProcessor& self, const Value& data, const std::string& usecase, const std::string& category,
            const Value& context) { return self.create_result(data, usecase, category, context); },
         py::arg("data"), py::arg("usecase") = "", py::arg("category") = "", py::arg("context") = py::none());
  bp.def_free("create_error_result",
         [](const BaseProcessor& self, const std::string& message, const std::string& error_type,
            const std::string& usecase, const std::string& category, const Value& context) {
           return self.create_error_result(message, error_type, usecase, category, context);
         },
         py::arg("message"), py::arg("error_type") = "ProcessingError", py::arg("usecase") = "",
         py::arg("category") = "", py::arg("context") = py::none());
  bp.def_static("create_incident", &BaseProcessor::create_incident, py::arg("incident_id"), py::arg("incident_type"),
                py::arg("severity_level"), py::arg("human_text") = "", py::arg("camera_info") = Value(Map{}),
                py::arg("alerts") = Value(List{}), py::arg("alert_settings") = Value(List{}),
                py::arg("start_time") = Value(), py::arg("end_time") = Value(), py::arg("level_settings") = Value(Map{}));
  bp.def_static("create_tracking_stats", &BaseProcessor::create_tracking_stats, py::arg("total_counts"),
                py::arg("current_counts"), py::arg("detections"), py::arg("human_text"),
                py::arg("camera_info") = Value(Map{}), py::arg("alerts") = Value(List{}),
                py::arg("alert_settings") = Value(List{}), py::arg("reset_settings") = Value(),
                py::arg("start_time") = Value(), py::arg("reset_time") = Value());
  bp.def_static("create_business_analytics", &BaseProcessor::create_business_analytics, py::arg("analysis_name"),
                py::arg("statistics"), py::arg("human_text"), py::arg("camera_info") = Value(Map{}),
                py::arg("alerts") = Value(), py::arg("alert_settings") = Value(), py::arg("reset_settings") = Value());
  bp.def_static("create_detection_object", &BaseProcessor::create_detection_object, py::arg("category"),
                py::arg("bounding_box"), py::arg("segmentation") = Value(), py::arg("plate_text") = Value());
  bp.def_static("create_count_object", &BaseProcessor::create_count_object, py::arg("category"), py::arg("count"));
  bp.def_static("create_agg_summary", &BaseProcessor::create_agg_summary, py::arg("frame_id"), py::arg("incidents"),
                py::arg("tracking_stats"), py::arg("business_analytics"), py::arg("alerts"), py::arg("human_text"));
  bp.def_static("create_frame_wise_agg_summary", &BaseProcessor::create_frame_wise_agg_summary,
                py::arg("frame_incidents"), py::arg("frame_tracking_stats"), py::arg("frame_business_analytics"),
                py::arg("frame_alerts"), py::arg("frame_human_text"));
  bp.def_static("generate_analytics_human_text", &BaseProcessor::generate_analytics_human_text,
                py::arg("analysis_name"), py::arg("statistics"), py::arg("current_timestamp"),
                py::arg("start_timestamp"));
  bp.def_static("get_camera_info_from_stream", &BaseProcessor::get_camera_info_from_stream,
                py::arg("stream_info") = Value());
  bp.def_static("detect_frame_structure", &BaseProcessor::detect_frame_structure, py::arg("data"));

  // Registry
  py::class_<Registry> reg(core, "UseCaseRegistry");
  reg.attr("__module__") = base_mod;
  reg.def("register_use_case", [](Registry& r, const std::string& category, const std::string& key,
                                  py::handle cls) { r.register_use_case(category, key, class_from_host(cls)); }, py::arg("category"), py::arg("key"), py::arg("cls"));
  reg.def("get_use_case", [](const Registry& r, const std::string& category, const std::string& key) -> py::object {
    ClassPtr c = r.get_use_case(category, key);
    return c ? host_class_of(*c) : py::none();
  }, py::arg("category"), py::arg("key"));
  reg.def("list_use_cases", [](const Registry& r) { return r.list_use_cases(); });
  core.attr("registry") = py::cast(&registry(), py::return_value_policy::reference);

  // Records
  core.def("record_types", [] {
    py::list out;
    for (const RecordType* t : record_types()) {
      py::list fields, types;
      for (const auto& f : t->fields) {
        fields.append(f.name);
        types.append(field_type(f));
      }
      out.append(py::make_tuple(t->name, t->base, t->module, t->doc, fields, types));
    }
    return out;
  });
  core.def("record_default", [](const std::string& type, const std::string& field) {
    const RecordType* t = find_record_type(type);
    if (!t) value_error("unknown record type " + type);
    for (const FieldDef* f : all_fields(*t))
      if (f->name == field) return to_python(f->make_default());
    attribute_error("'" + type + "' has no field '" + field + "'");
  }, py::arg("type_name"), py::arg("field"));
  core.def("register_record_class", [](const std::string& name, py::object cls) { record_classes()[name] = cls; }, py::arg("name"), py::arg("cls"));
  core.def("record_validate", [](py::handle rec) { return Value(record_arg(rec)->validate()); }, py::arg("record"));
  core.def("record_to_dict", [](py::handle rec) { return record_arg(rec)->to_dict(); }, py::arg("record"));

  // Configuration manager
  auto cm = core.def_submodule("config_manager");
  // create_config(usecase, /, category="general", **settings): the use case by position only, so
  // a settings map read back from a record (holding "usecase") can be passed whole.
  cm.def("create_config", [](py::args args, py::kwargs kw) {
    if (args.size() < 1 || args.size() > 2)
      type_error("create_config() takes 1 or 2 positional arguments but " + std::to_string(args.size()) +
                 " were given");
    Value category("general");
    Map settings = kwargs_map(kw);
    if (args.size() == 2) {
      if (settings.contains("category")) type_error("create_config() got multiple values for argument 'category'");
      category = to_value(args[1]);
    } else if (const Value* c = settings.find("category")) {
      category = *c;
      settings.erase("category");
    }
    return to_python(Value(config_manager::create_config(args[0].cast<std::string>(), category, settings)));
  });
  cm.def("load_from_file", [](py::handle path) {
    const std::string p = fs_path_arg(path);
    return to_python(Value(config_manager::load_from_file(p)));
  }, py::arg("path"));
  cm.def("save_to_file", [](py::handle config, py::handle path, const std::string& format) {
    const std::string p = fs_path_arg(path);
    return config_manager::save_to_file(*record_arg(config), p, format);
  }, py::arg("config"), py::arg("path"), py::arg("format") = "json");
  cm.def("get_config_template", &config_manager::get_config_template, py::arg("usecase"));
  cm.def("list_supported_usecases", [] { return Value(config_manager::list_supported_usecases()); });

  // Conversion of core objects.
  add_python_to_value([](py::handle h, bool lenient) -> std::optional<Value> {
    if (auto r = record_from_host(h, lenient)) return r;
    if (py::isinstance<ProcessingContext>(h)) return Value(h.cast<std::shared_ptr<ProcessingContext>>());
    if (py::isinstance<ProcessingResult>(h)) return Value(h.cast<std::shared_ptr<ProcessingResult>>());
    if (py::isinstance<BaseProcessor>(h)) return Value(h.cast<std::shared_ptr<BaseProcessor>>());
    if (PyType_Check(h.ptr()) && links().by_type.count(h.ptr())) return Value(links().by_type[h.ptr()]);
    return std::nullopt;
  });
  add_object_to_python([](const std::shared_ptr<Object>& o) -> std::optional<py::object> {
    if (auto* r = dynamic_cast<const ConfigRecord*>(o.get())) return record_to_host(*r);
    if (auto* c = dynamic_cast<const UseCaseClass*>(o.get())) return host_class_of(*c);
    if (auto c = std::dynamic_pointer_cast<ProcessingContext>(o)) return py::cast(c);
    if (auto r = std::dynamic_pointer_cast<ProcessingResult>(o)) return py::cast(r);
    if (auto p = std::dynamic_pointer_cast<BaseProcessor>(o)) return py::cast(p);
    return std::nullopt;
  });
}

}  // namespace orv::pyb
