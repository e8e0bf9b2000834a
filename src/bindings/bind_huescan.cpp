// Colour detection use case: the host class with its operations.
#include <pybind11/pybind11.h>

#include "binder.hpp"
#include "convert.hpp"
#include "errors_py.hpp"
#include "exact_args.hpp"
#include "framework.hpp"
#include "media_binding.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/usecases/huescan.hpp"

namespace orv::pyb {

namespace {

using UC = usecases::ColorDetectionUseCase;

double real_arg(py::handle h, const char* name) {
  if (!PyFloat_Check(h.ptr()) && !(PyLong_Check(h.ptr()) && !PyBool_Check(h.ptr())))
    type_error(std::string("Argument '") + name + "' has incorrect type (expected float, got " + py_type_name(h) + ")");
  return h.cast<double>();
}

double seconds_arg(py::handle h) {
  if (!PyFloat_Check(h.ptr()) && !PyLong_Check(h.ptr()))
    type_error("must be real number, not " + py_type_name(h));
  return h.cast<double>();
}

// A List result handed back as a host list.
template <class... A>
auto lv(List (UC::*f)(A...) const) {
  return [f](const UC& s, A... a) { return Value((s.*f)(a...)); };
}
template <class... A>
auto lv(List (UC::*f)(A...)) {
  return [f](UC& s, A... a) { return Value((s.*f)(a...)); };
}

}  // namespace

ORV_BINDER(81, huescan) {
  auto uc = m.def_submodule("usecases");
  const char* module = "orvane_analytics.post_processing.usecases.huescan";
  auto cls = bind_use_case<UC, BaseProcessor>(uc, "ColorDetectionUseCase", module);
  cls.doc() = "Colour detection in still images and videos with per-track colour totals.";
  cls.attr("CATEGORY_DISPLAY") = to_python(UC::CATEGORY_DISPLAY());

  bind_media_use_case<UC>(cls);

  // resets
  cls.def("reset_tracker", &UC::reset_tracker);
  cls.def("reset_color_tracking", &UC::reset_color_tracking);
  cls.def("reset_all_tracking", &UC::reset_all_tracking);

  // media
  cls.def_free("_is_video_bytes", [](const UC&, py::handle b) {
    require_exact(b, &PyBytes_Type, "media_bytes", "bytes");
    const Value v = to_value(b);
    return UC::_is_video_bytes(v.as_bytes());
  }, py::arg("media_bytes"));
  cls.def("_analyze_colors_in_media", lv(&UC::_analyze_colors_in_media), py::arg("data"), py::arg("media_bytes"),
          py::arg("config"));
  cls.def("_analyze_colors_in_video", lv(&UC::_analyze_colors_in_video), py::arg("data"), py::arg("video_bytes"),
          py::arg("config"));
  cls.def("_analyze_colors_in_image", lv(&UC::_analyze_colors_in_image), py::arg("data"), py::arg("image_bytes"),
          py::arg("config"));
  cls.def_free("_get_frame_detections", [](const UC&, const Value& data, const Value& key) {
    return UC::_get_frame_detections(data, key);
  }, py::arg("data"), py::arg("frame_key"));

  // colour tracking state
  cls.def("_update_color_tracking_state_from_analysis", &UC::_update_color_tracking_state_from_analysis,
          py::arg("color_analysis"));
  cls.def("_update_color_tracking_state", &UC::_update_color_tracking_state, py::arg("detections"));
  cls.def("get_total_color_counts", &UC::get_total_color_counts);
  cls.def("get_total_category_counts", &UC::get_total_category_counts);
  cls.def_property_readonly("_color_total_track_ids",
                            [](const UC& self) { return self._color_total_track_ids.value(); });
  cls.def_property_readonly("_color_current_frame_track_ids",
                            [](const UC& self) { return UC::buckets_value(self._color_current_frame_track_ids); });
  cls.def_stream_property(
      "color_det_dict", [](const UC& self) { return to_python(self.color_det_dict.value()); },
      [](UC& self, py::handle h) {
        const Value v = to_value(h);
        self.color_det_dict.assign(v.as_map());
      });
  cls.def_stream_readwrite("_total_frame_counter", &UC::_total_frame_counter);
  cls.def_stream_readwrite("_global_frame_offset", &UC::_global_frame_offset);

  // overlap, identity, masks
  cls.def_static("_iou", &UC::_iou, py::arg("bbox1"), py::arg("bbox2"));
  cls.def_free("_compute_iou", [](const UC&, const Value& a, const Value& b) { return UC::_compute_iou(a, b); },
          py::arg("box1"), py::arg("box2"));
  cls.def_static(
      "_deduplicate_detections",
      [](const Value& dets, py::handle t) { return Value(UC::_deduplicate_detections(dets, real_arg(t, "iou_thresh"))); },
      py::arg("detections"), py::arg("iou_thresh") = 0.7);
  cls.def("_merge_or_register_track", [](UC& self, const Value& raw, const Value& box) {
    return self._merge_or_register_track(raw, box);
  }, py::arg("raw_id"), py::arg("bbox"));
  cls.def(
      "_attach_masks_to_detections",
      [](const UC&, const Value& p, const Value& r, py::handle t) {
        return Value(UC::_attach_masks_to_detections(p, r, real_arg(t, "iou_threshold")));
      },
      py::arg("processed_detections"), py::arg("raw_detections"), py::arg("iou_threshold") = 0.5);
  cls.def_property_readonly("_track_aliases", [](const UC& self) { return self._tracks.aliases_value(); });
  cls.def_property_readonly("_canonical_tracks", [](const UC& self) { return self.canonical_tracks_value(); });
  cls.def_readwrite("_track_merge_iou_threshold", &UC::_track_merge_iou_threshold);
  cls.def_readwrite("_track_merge_time_window", &UC::_track_merge_time_window);

  // reports
  cls.def("_calculate_color_summary", &UC::_calculate_color_summary, py::arg("color_analysis"), py::arg("config"));
  cls.def("_check_alerts", lv(&UC::_check_alerts), py::arg("summary"), py::arg("frame_number"), py::arg("config"));
  cls.def("_generate_incidents", lv(&UC::_generate_incidents), py::arg("counting_summary"), py::arg("alerts"),
          py::arg("config"), py::arg("frame_number") = py::none(), py::arg("stream_info") = py::none());
  cls.def("_generate_tracking_stats", lv(&UC::_generate_tracking_stats), py::arg("counting_summary"), py::arg("alerts"),
          py::arg("config"), py::arg("frame_number") = py::none(), py::arg("stream_info") = py::none());
  cls.def("_generate_summary", lv(&UC::_generate_summary), py::arg("summary"), py::arg("incidents"),
          py::arg("tracking_stats"), py::arg("business_analytics"), py::arg("alerts"));
  cls.def("_get_track_ids_info", &UC::_get_track_ids_info, py::arg("detections"));
  cls.def("_calculate_general_summary", [](const UC&, const Value& d, const Value& c) {
    return UC::_calculate_general_summary(d, c);
  }, py::arg("processed_data"), py::arg("config"));
  cls.def("_calculate_metrics", [](const UC&, const Value& a, const Value& s, const Value& c, const Value& ctx) {
    return UC::_calculate_metrics(a, s, c, ctx);
  }, py::arg("color_analysis"), py::arg("color_summary"), py::arg("config"), py::arg("context"));
  cls.def("_extract_predictions", [](const UC&, const Value& a, const Value&) { return Value(UC::_extract_predictions(a)); },
          py::arg("color_analysis"), py::arg("config"));
  cls.def("_generate_events", lv(&UC::_generate_events), py::arg("color_summary"), py::arg("alerts"), py::arg("config"),
          py::arg("frame_number") = py::none());
  cls.def(
      "_generate_human_text_for_tracking",
      [](const UC&, py::handle total, const Value& summary, py::handle insights, py::handle text, const Value&) {
        require_exact(total, &PyLong_Type, "total_detections", "int");
        require_exact(insights, &PyList_Type, "insights", "list");
        require_exact(text, &PyUnicode_Type, "summary", "str");
        return UC::_generate_human_text_for_tracking(summary);
      },
      py::arg("total_detections"), py::arg("color_summary"), py::arg("insights"), py::arg("summary"),
      py::arg("config"));
  cls.def_stream_readwrite("current_incident_end_timestamp", &UC::current_incident_end_timestamp);
  cls.def_stream_property(
      "_ascending_alert_list", [](const UC& self) { return Value(self._ascending_alert_list); },
      [](UC& self, const Value& v) { self._ascending_alert_list = v.as_list(); });

  // clock
  cls.def(
      "_get_current_timestamp_str",
      [](const UC& self, const Value& info, const Value& precision, const Value& frame_id) {
        return self._get_current_timestamp_str(info, precision.truthy(), frame_id);
      },
      py::arg("stream_info"), py::arg("precision") = false, py::arg("frame_id") = py::none());
  cls.def(
      "_get_start_timestamp_str",
      [](UC& self, const Value& info, const Value& precision) {
        return self._get_start_timestamp_str(info, precision.truthy());
      },
      py::arg("stream_info"), py::arg("precision") = false);
  cls.def_free("_format_timestamp_for_video", [](const UC&, py::handle t) { return UC::_format_timestamp_for_video(seconds_arg(t)); },
          py::arg("timestamp"));
  cls.def_free("_format_timestamp_for_stream", [](const UC&, py::handle t) { return UC::_format_timestamp_for_stream(seconds_arg(t)); },
          py::arg("timestamp"));
  cls.def_free("_format_timestamp", [](const UC&, py::handle t) { return UC::_format_timestamp(seconds_arg(t)); },
          py::arg("timestamp"));
  cls.def("_get_tracking_start_time", &UC::_get_tracking_start_time);
  cls.def("_set_tracking_start_time", &UC::_set_tracking_start_time);
  cls.def_stream_property(
      "_tracking_start_time", [](const UC& self) { return self._tracking_start_time; },
      [](UC& self, const Value& v) { self._tracking_start_time = v; });
}

}  // namespace orv::pyb
