// Licence-plate monitoring: the host class with its operations, and the crop preprocessor.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "binder.hpp"
#include "convert.hpp"
#include "errors_py.hpp"
#include "framework.hpp"
#include "ocr_images.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/family/engine.hpp"
#include "orvane/ocr/preprocessing.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/tracker/advanced_tracker.hpp"
#include "orvane/usecases/tagreader.hpp"

namespace orv::pyb {

namespace {

using UC = usecases::LicensePlateMonitorUseCase;

void check_stream_info(py::handle stream_info) {
  if (!stream_info.is_none() && !PyDict_Check(stream_info.ptr()))
    type_error("Argument 'stream_info' has incorrect type (expected dict, got " + py_type_name(stream_info) + ")");
}

double seconds_arg(const Value& v, const char* name) {
  if (!v.is_numeric()) pipeline::bad_argument(name, "float", v);
  return v.as_real();
}

}  // namespace

ORV_BINDER(85, tagreader) {
  auto ocr_mod = m.def_submodule("ocr");
  py::class_<ocr::ImagePreprocessor, std::shared_ptr<ocr::ImagePreprocessor>>(ocr_mod, "ImagePreprocessor")
      .def(py::init<>())
      .def(
          "preprocess",
          [](const ocr::ImagePreprocessor& self, py::handle image, bool grayscale) {
            return to_array(self.preprocess(to_image(image).mat, grayscale));
          },
          py::arg("image"), py::arg("grayscale") = true);

  auto ucm = m.def_submodule("usecases");
  const char* module = "orvane_analytics.post_processing.usecases.tagreader";
  auto cls = bind_use_case<UC, BaseProcessor>(ucm, "LicensePlateMonitorUseCase", module);
  cls.doc() = "Licence-plate monitoring: plate texts read from image or video bytes, attached to tracks.";
  cls.attr("CATEGORY_DISPLAY") = to_python(Value::map({{"License_Plate", "License Plate"}}));
  cls.def(
      "process",
      [](UC& self, py::handle data, const Value& config, py::handle input_bytes, const Value& context,
         py::handle stream_info) {
        if (!input_bytes.is_none() && !PyBytes_Check(input_bytes.ptr()))
          type_error("Argument 'input_bytes' has incorrect type (expected bytes, got " + py_type_name(input_bytes) +
                     ")");
        check_stream_info(stream_info);
        CallGuard hold(self);  // one call at a time on an instance
        // Data the core cannot hold (a complex number, an int past 64 bits) is an error result.
        Value d;
        try {
          d = to_value(data);
        } catch (const HostError& e) {
          return self.input_refused(e, context);
        }
        return object_failure_checked(self.process_media(d, config, to_value(input_bytes), context, to_value(stream_info)));
      },
      py::arg("data"), py::arg("config"), py::arg("input_bytes") = py::none(), py::arg("context") = py::none(),
      py::arg("stream_info") = py::none());

  // ---- state
  cls.def_readwrite("CASE_TYPE", &UC::case_type);
  cls.def_readwrite("CASE_VERSION", &UC::case_version);
  cls.def_property(
      "target_categories", [](const UC& self) { return Value(self.target_categories); },
      [](UC& self, const Value& v) {
        if (!v.is_list()) type_error("target_categories must be a list");
        self.target_categories = v.as_list();
      });
  cls.def_property(
      "ocr_extractor", [](const UC& self) { return self.ocr_extractor; },
      [](UC& self, std::shared_ptr<ocr::EasyOCRExtractor> e) { self.ocr_extractor = std::move(e); });
  cls.def_property_readonly("image_preprocessor", [](const UC& self) { return self.image_preprocessor; });
  cls.def_property_readonly("text_postprocessor", [](const UC& self) { return self.text_postprocessor; });
  cls.def_property_readonly("smoothing_tracker", [](const UC& self) { return self.smoothing_tracker; });
  cls.def_property_readonly("tracker", [](const UC& self) { return self.tracker; });
  cls.def_readonly("_total_frame_counter", &UC::total_frame_counter);
  cls.def_property_readonly("_ascending_alert_list", [](const UC& self) { return Value(self.ascending_alert_list); });
  cls.def_stream_readwrite("current_incident_end_timestamp", &UC::current_incident_end_timestamp);
  cls.def_property_readonly("_tracked_plate_texts", [](const UC& self) { return Value(self.tracked_plate_texts()); });
  cls.def_property_readonly("_track_aliases", [](const UC& self) { return self.aliases_value(); });
  cls.def_property_readonly("_canonical_tracks", [](const UC& self) { return self.canonical_tracks_value(); });
  cls.def_readonly("start_timer", &UC::start_timer);
  cls.def_readonly("_tracking_start_time", &UC::tracking_start_time);

  // ---- resets
  cls.def("reset_tracker", &UC::reset_tracker);
  cls.def("reset_plate_tracking", &UC::reset_plate_tracking);
  cls.def("reset_all_tracking", &UC::reset_all_tracking);

  // ---- reading plates
  cls.def_free("_is_video_bytes", [](const UC&, const Value& b) { return UC::is_video_bytes(b); }, py::arg("media_bytes"));
  cls.def("_analyze_ocr_in_media", &UC::analyze_ocr_in_media, py::arg("data"), py::arg("media_bytes"),
          py::arg("config"));
  cls.def("_analyze_ocr_in_image", &UC::analyze_ocr_in_image, py::arg("data"), py::arg("image_bytes"),
          py::arg("config"));
  cls.def("_analyze_ocr_in_video", &UC::analyze_ocr_in_video, py::arg("data"), py::arg("video_bytes"),
          py::arg("config"));
  cls.def_free("_get_frame_detections", [](const UC&, const Value& d, const Value& k) { return UC::get_frame_detections(d, k); },
          py::arg("data"), py::arg("frame_key"));
  cls.def_free(
      "_crop_bbox",
      [](const UC&, py::handle image, const Value& bbox, const Value& bbox_format) {
        ocr::Image img = to_image(image);
        ocr::Image crop{UC::crop_bbox(img.mat, bbox, bbox_format), Value(), Value()};
        return to_array(crop);
      },
      py::arg("image"), py::arg("bbox"), py::arg("bbox_format"));

  // ---- tracks and texts
  cls.def(
      "_update_tracking_state",
      [](UC& self, const Value& detections) {
        pipeline::require_list(detections, "detections");
        List working = detections.as_list();
        self.update_tracking_state(working);
      },
      py::arg("detections"));
  cls.def("_merge_or_register_track",
          [](UC& self, const Value& raw_id, const Value& bbox) { return self.merge_or_register_track(raw_id, bbox); },
          py::arg("raw_id"), py::arg("bbox"));
  cls.def_free("_compute_iou", [](const UC&, const Value& a, const Value& b) { return family::compute_iou(a, b); },
          py::arg("box1"), py::arg("box2"));
  cls.def("_get_track_ids_info", &UC::get_track_ids_info, py::arg("detections"));
  cls.def(
      "_attach_masks_to_detections",
      [](const UC& self, const Value& processed, const Value& raw, const Value& iou_threshold) {
        pipeline::require_list(processed, "processed_detections");
        pipeline::require_list(raw, "raw_detections");
        if (!iou_threshold.is_numeric()) pipeline::bad_argument("iou_threshold", "float", iou_threshold);
        return self.attach_masks_to_detections(processed.as_list(), raw.as_list(), iou_threshold.as_real());
      },
      py::arg("processed_detections"), py::arg("raw_detections"), py::arg("iou_threshold") = 0.5);
  cls.def("_update_detections_with_ocr", &UC::update_detections_with_ocr, py::arg("detections"),
          py::arg("ocr_analysis"));
  cls.def("_update_plate_texts", &UC::update_plate_texts, py::arg("detections"));
  cls.def("_count_categories", [](const UC& self, const Value& d, const Value&) { return self.count_plate_categories(d); },
          py::arg("detections"), py::arg("config"));
  cls.def("get_total_counts", &UC::get_total_plate_counts);

  // ---- reports
  cls.def(
      "_check_alerts",
      [](const UC& self, const Value& summary, const Value& frame_number, const Value& config) {
        return self.check_alerts(summary, frame_number, config);
      },
      py::arg("summary"), py::arg("frame_number"), py::arg("config"));
  cls.def("_generate_incidents", &UC::generate_incidents, py::arg("counting_summary"), py::arg("alerts"),
          py::arg("config"), py::arg("frame_number") = py::none(), py::arg("stream_info") = py::none());
  cls.def("_generate_tracking_stats", &UC::generate_plate_tracking_stats, py::arg("counting_summary"),
          py::arg("alerts"), py::arg("config"), py::arg("frame_number") = py::none(),
          py::arg("stream_info") = py::none());
  cls.def("_generate_summary", &UC::generate_plate_summary, py::arg("summary"), py::arg("incidents"),
          py::arg("tracking_stats"), py::arg("business_analytics"), py::arg("alerts"));

  // ---- clocks
  cls.def_free("_format_timestamp", [](const UC&, const Value& t) { return UC::format_timestamp(t); },
          py::arg("timestamp"));
  cls.def_free("_format_timestamp_for_video",
          [](const UC&, const Value& t) { return pipeline::format_timestamp_for_video(seconds_arg(t, "timestamp")); },
          py::arg("timestamp"));
  cls.def_free("_format_timestamp_for_stream",
          [](const UC&, const Value& t) { return pipeline::format_timestamp_for_stream(seconds_arg(t, "timestamp")); },
          py::arg("timestamp"));
  cls.def(
      "_get_current_timestamp_str",
      [](UC& self, const Value& stream_info, const Value& precision, const Value& frame_id) {
        return self.get_current_timestamp_str(stream_info, precision.truthy(), frame_id);
      },
      py::arg("stream_info"), py::arg("precision") = false, py::arg("frame_id") = py::none());
  cls.def(
      "_get_start_timestamp_str",
      [](UC& self, const Value& stream_info, const Value& precision) {
        return self.get_start_timestamp_str(stream_info, precision.truthy());
      },
      py::arg("stream_info"), py::arg("precision") = false);
  cls.def("_get_tracking_start_time", &UC::plate_tracking_start_time);
  cls.def("_set_tracking_start_time", &UC::set_tracking_start_time);
}

}  // namespace orv::pyb
