// Box geometry, point in polygon and segment intersection.
#include "binder.hpp"
#include "convert.hpp"
#include "exact_args.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv::pyb {

ORV_BINDER(50, shapekit) {
  namespace u = orv::utils;
  auto sm = m.def_submodule("shapekit", "Box geometry and zone tests");
  sm.def("point_in_polygon", [](py::object point, py::object polygon) {
    u::Point p = u::to_point(to_value(point));
    require_list(polygon, "polygon");
    thread_local std::vector<u::Vertex> verts;
    u::unpack_polygon(to_value(polygon), verts);
    return u::point_in_polygon(p.x, p.y, verts);
  }, py::arg("point"), py::arg("polygon"));
  sm.def("get_bbox_center", &u::get_bbox_center, py::arg("bbox"));
  sm.def("get_bbox_bottom25_center", &u::get_bbox_bottom25_center, py::arg("bbox"));
  sm.def("calculate_distance", &u::calculate_distance, py::arg("point1"), py::arg("point2"));
  auto iou = [](py::object b1, py::object b2) {
    require_dict(b1, "bbox1");
    require_dict(b2, "bbox2");
    return u::calculate_iou(to_value(b1), to_value(b2));
  };
  sm.def("calculate_iou", iou, py::arg("bbox1"), py::arg("bbox2"));
  sm.def("calculate_bbox_overlap", iou, py::arg("bbox1"), py::arg("bbox2"));
  sm.def("get_bbox_area", [](py::object b) {
    require_dict(b, "bbox");
    return u::get_bbox_area(to_value(b));
  }, py::arg("bbox"));
  sm.def("normalize_bbox", [](py::object b, double w, double h) {
    require_dict(b, "bbox");
    return u::normalize_bbox(to_value(b), w, h);
  }, py::arg("bbox"), py::arg("image_width"), py::arg("image_height"));
  sm.def("denormalize_bbox", [](py::object b, double w, double h) {
    require_dict(b, "bbox");
    return u::denormalize_bbox(to_value(b), w, h);
  }, py::arg("bbox"), py::arg("image_width"), py::arg("image_height"));
  sm.def("line_segments_intersect",
         py::overload_cast<const Value&, const Value&, const Value&, const Value&>(&u::line_segments_intersect),
         py::arg("p1"), py::arg("p2"), py::arg("p3"), py::arg("p4"));
}

}  // namespace orv::pyb
