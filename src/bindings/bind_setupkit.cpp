// Configuration helpers: the host's exact argument kinds are checked here.
#include "binder.hpp"
#include "convert.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/setupkit/setupkit.hpp"

namespace orv::pyb {

namespace {

[[noreturn]] void wrong_kind(const char* name, const char* expected, py::handle h) {
  type_error(std::string("Argument '") + name + "' has incorrect type (expected " + expected + ", got " +
             py_type_name(h) + ")");
}

// A number taken as a real, as float() takes one (bools are numbers too).
double real_arg(py::handle h, const char* name) {
  if (PyFloat_Check(h.ptr())) return PyFloat_AsDouble(h.ptr());
  if (PyLong_Check(h.ptr())) {
    const double d = PyLong_AsDouble(h.ptr());
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return d;
  }
  wrong_kind(name, "a real number", h);
}

Value map_or_none(py::handle h, const char* name) {
  if (h.is_none()) return Value();
  if (!PyDict_CheckExact(h.ptr())) wrong_kind(name, "dict or None", h);
  return to_value(h);
}

Value map_arg(py::handle h, const char* name) {
  if (!PyDict_CheckExact(h.ptr())) wrong_kind(name, "dict", h);
  return to_value(h);
}

Value list_or_none(py::handle h, const char* name) {
  if (h.is_none()) return Value();
  if (!PyList_CheckExact(h.ptr())) wrong_kind(name, "list or None", h);
  return to_value(h);
}

Value int_arg(py::handle h, const char* name) {
  if (!PyLong_CheckExact(h.ptr())) wrong_kind(name, "int", h);
  return to_value(h);
}

std::string str_arg(py::handle h, const char* name) {
  if (!PyUnicode_CheckExact(h.ptr())) wrong_kind(name, "str", h);
  return h.cast<std::string>();
}

Map extras_map(py::handle extras) {
  Map m;
  for (auto [k, v] : py::reinterpret_borrow<py::dict>(extras)) m.set(to_value(k), to_value(v));
  return m;
}

py::object zone_case(setupkit::ZoneCase which, py::handle ct, py::handle zones, py::handle persons,
                     py::handle tracking, py::handle window, py::handle alerts, py::handle category,
                     py::handle extras) {
  const double c = real_arg(ct, "confidence_threshold");
  Value z = map_or_none(zones, "zones");
  Value p = list_or_none(persons, "person_categories");
  Value w = int_arg(window, "time_window_minutes");
  Value a = map_or_none(alerts, "alert_thresholds");
  std::string cat = str_arg(category, "category");
  return to_python(Value(setupkit::create_zone_case_config(which, c, z, p, to_value(tracking), w, a, cat,
                                                           extras_map(extras))));
}

}  // namespace

ORV_BINDER(60, setupkit) {
  auto sk = m.def_submodule("setupkit", "Configuration helpers");
  sk.def("create_zone_from_bbox", [](py::handle x, py::handle y, py::handle w, py::handle h) {
    return setupkit::create_zone_from_bbox(real_arg(x, "x"), real_arg(y, "y"), real_arg(w, "width"),
                                           real_arg(h, "height"));
  }, py::arg("x"), py::arg("y"), py::arg("width"), py::arg("height"));
  sk.def("create_polygon_zone", [](const Value& points) { return setupkit::create_polygon_zone(points); }, py::arg("points"));
  sk.def("validate_zone_polygon", [](py::handle polygon) {
    Value v;
    try {
      v = to_value(polygon);
    } catch (const HostError&) {
      return py::make_tuple(false, PyList_Check(polygon.ptr()) ? "Point 0 must be a list of 2 coordinates"
                                                               : "Polygon must be a list");
    }
    auto [ok, why] = setupkit::validate_zone_polygon(v);
    return py::make_tuple(ok, why);
  }, py::arg("polygon"));
  sk.def("create_retail_store_zones", [](py::handle w, py::handle h, py::handle e, py::handle c) {
    return setupkit::create_retail_store_zones(real_arg(w, "store_width"), real_arg(h, "store_height"),
                                               real_arg(e, "entrance_width"), real_arg(c, "checkout_width"));
  }, py::arg("store_width"), py::arg("store_height"), py::arg("entrance_width"), py::arg("checkout_width"));
  sk.def("create_office_zones", [](py::handle w, py::handle h, py::handle r) {
    return setupkit::create_office_zones(real_arg(w, "office_width"), real_arg(h, "office_height"),
                                         real_arg(r, "reception_height"));
  }, py::arg("office_width"), py::arg("office_height"), py::arg("reception_height"));
  sk.def("get_use_case_examples", &setupkit::get_use_case_examples);
  sk.def("headtally", [](py::handle a, py::handle b, py::handle c, py::handle d, py::handle e, py::handle f,
                         py::handle g, py::handle x) {
    return zone_case(setupkit::ZoneCase::Headtally, a, b, c, d, e, f, g, x);
  }, py::arg("confidence_threshold"), py::arg("zones"), py::arg("person_categories"), py::arg("enable_tracking"), py::arg("time_window_minutes"), py::arg("alert_thresholds"), py::arg("category"), py::arg("extras"));
  sk.def("zonebreach", [](py::handle a, py::handle b, py::handle c, py::handle d, py::handle e, py::handle f,
                          py::handle g, py::handle x) {
    return zone_case(setupkit::ZoneCase::Zonebreach, a, b, c, d, e, f, g, x);
  }, py::arg("confidence_threshold"), py::arg("zones"), py::arg("person_categories"), py::arg("enable_tracking"), py::arg("time_window_minutes"), py::arg("alert_thresholds"), py::arg("category"), py::arg("extras"));
  sk.def("nearwatch", [](py::handle a, py::handle b, py::handle c, py::handle d, py::handle e, py::handle f,
                         py::handle g, py::handle x) {
    return zone_case(setupkit::ZoneCase::Nearwatch, a, b, c, d, e, f, g, x);
  }, py::arg("confidence_threshold"), py::arg("zones"), py::arg("person_categories"), py::arg("enable_tracking"), py::arg("time_window_minutes"), py::arg("alert_thresholds"), py::arg("category"), py::arg("extras"));
  sk.def("queuedesk", [](py::handle ct, py::handle customer, py::handle staff, py::handle service,
                         py::handle staff_cats, py::handle customer_cats, py::handle proximity,
                         py::handle tracking, py::handle alerts, py::handle category, py::handle extras) {
    const double c = real_arg(ct, "confidence_threshold");
    const double prox = real_arg(proximity, "service_proximity_threshold");
    Value cu = map_or_none(customer, "customer_areas");
    Value st = map_or_none(staff, "staff_areas");
    Value se = map_or_none(service, "service_areas");
    Value sc = list_or_none(staff_cats, "staff_categories");
    Value cc = list_or_none(customer_cats, "customer_categories");
    std::string cat = str_arg(category, "category");
    return to_python(Value(setupkit::create_queuedesk_config(c, cu, st, se, sc, cc, prox, to_value(tracking),
                                                             to_value(alerts), cat, extras_map(extras))));
  }, py::arg("confidence_threshold"), py::arg("customer_areas"), py::arg("staff_areas"), py::arg("service_areas"), py::arg("staff_categories"), py::arg("customer_categories"), py::arg("service_proximity_threshold"), py::arg("enable_tracking"), py::arg("enable_alerts"), py::arg("category"), py::arg("extras"));
  sk.def("advanced_queuedesk", [](py::handle customer, py::handle staff, py::handle service, py::handle staff_cats,
                                  py::handle customer_cats, py::handle proximity, py::handle max_time,
                                  py::handle method, py::handle analytics, py::handle ct, py::handle alerts,
                                  py::handle category, py::handle extras) {
    const double prox = real_arg(proximity, "service_proximity_threshold");
    const double mst = real_arg(max_time, "max_service_time");
    const double c = real_arg(ct, "confidence_threshold");
    Value cu = map_arg(customer, "customer_areas");
    Value st = map_arg(staff, "staff_areas");
    Value se = map_or_none(service, "service_areas");
    Value sc = list_or_none(staff_cats, "staff_categories");
    Value cc = list_or_none(customer_cats, "customer_categories");
    std::string tm = str_arg(method, "tracking_method");
    Value al = map_or_none(alerts, "alert_thresholds");
    std::string cat = str_arg(category, "category");
    return to_python(Value(setupkit::create_advanced_queuedesk_config(cu, st, se, sc, cc, prox, mst, tm,
                                                                      to_value(analytics), c, al, cat,
                                                                      extras_map(extras))));
  }, py::arg("customer_areas"), py::arg("staff_areas"), py::arg("service_areas"), py::arg("staff_categories"), py::arg("customer_categories"), py::arg("service_proximity_threshold"), py::arg("max_service_time"), py::arg("tracking_method"), py::arg("enable_analytics"), py::arg("confidence_threshold"), py::arg("alert_thresholds"), py::arg("category"), py::arg("extras"));
  sk.def("check_basic_counting_tracking", [](py::handle ct, py::handle targets, py::handle zones, py::handle method,
                                             py::handle max_age, py::handle min_hits, py::handle counts,
                                             py::handle zone_counts, py::handle cooldown) {
    real_arg(ct, "confidence_threshold");
    real_arg(cooldown, "alert_cooldown");
    list_or_none(targets, "target_categories");
    map_or_none(zones, "zones");
    str_arg(method, "tracking_method");
    int_arg(max_age, "max_age");
    int_arg(min_hits, "min_hits");
    map_or_none(counts, "count_thresholds");
    map_or_none(zone_counts, "zone_thresholds");
  }, py::arg("confidence_threshold"), py::arg("target_categories"), py::arg("zones"), py::arg("tracking_method"), py::arg("max_age"), py::arg("min_hits"), py::arg("count_thresholds"), py::arg("zone_thresholds"), py::arg("alert_cooldown"));
  sk.def("basic_counting_tracking", [](py::handle ct, py::handle targets, py::handle zones, py::handle tracking,
                                       py::handle method, py::handle max_age, py::handle min_hits, py::handle counts,
                                       py::handle zone_counts, py::handle cooldown, py::handle unique,
                                       py::handle extras) {
    return to_python(Value(setupkit::create_basic_counting_tracking_config(
        real_arg(ct, "confidence_threshold"), to_value(targets), to_value(zones), to_value(tracking),
        str_arg(method, "tracking_method"), to_value(max_age), to_value(min_hits), to_value(counts),
        to_value(zone_counts), real_arg(cooldown, "alert_cooldown"), to_value(unique), extras_map(extras))));
  }, py::arg("confidence_threshold"), py::arg("target_categories"), py::arg("zones"), py::arg("enable_tracking"), py::arg("tracking_method"), py::arg("max_age"), py::arg("min_hits"), py::arg("count_thresholds"), py::arg("zone_thresholds"), py::arg("alert_cooldown"), py::arg("enable_unique_counting"), py::arg("extras"));
}

}  // namespace orv::pyb
