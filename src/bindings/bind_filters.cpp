// Shared filter, format and counting functions.
#include "binder.hpp"
#include "convert.hpp"
#include "orvane/utils/filters.hpp"

namespace orv::pyb {

ORV_BINDER(50, filters) {
  namespace u = orv::utils;
  auto sm = m.def_submodule("filters", "Shared filter, format and counting functions");
  sm.def("match_results_structure", [](const Value& d) { return std::string(u::match_results_structure(d)); },
         py::arg("data"));
  sm.def("filter_by_confidence", &u::filter_by_confidence, py::arg("data"), py::arg("threshold"));
  sm.def("filter_by_categories", &u::filter_by_categories, py::arg("data"), py::arg("categories"));
  sm.def("count_objects_by_category", &u::count_objects_by_category, py::arg("detections"));
  sm.def("count_objects_in_zones", [](const Value& d, const Value& z) { return u::count_objects_in_zones(d, z); },
         py::arg("detections"), py::arg("zones"));
  sm.def("calculate_counting_summary", &u::calculate_counting_summary, py::arg("data"),
         py::arg("zones") = py::none());
  sm.def("convert_to_coco_format", &u::convert_to_coco_format, py::arg("detections"));
  sm.def("convert_to_yolo_format", &u::convert_to_yolo_format, py::arg("detections"));
}

}  // namespace orv::pyb
