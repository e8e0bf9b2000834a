// Doc texts of the host surface that the binding files leave without one: the front end, the
// result and context, the use-case base and the use-case classes. A text given where the thing
// is bound wins; these fill the gaps.
#include <pybind11/pybind11.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "binder.hpp"

namespace orv::pyb {

namespace {

using Docs = std::vector<std::pair<const char*, const char*>>;

// Paths below the extension module.
const Docs& member_docs() {
  static const Docs d = {
      // ---- front end
      {"frontend.PostProcessor",
       "The front end through which a host runs every use case.\n\n"
       "process() turns a configuration (a record, a map holding \"usecase\", or a JSON or\n"
       "YAML file path) into a record, keeps one use-case instance per configuration and stream\n"
       "key, runs it on the model output and returns its ProcessingResult. Failures come back as\n"
       "error results; no exception leaves process(). The front end also counts calls and their\n"
       "times."},
      {"frontend.PostProcessor.__init__", "A front end with zero statistics and an empty instance cache."},
      {"frontend.PostProcessor.process",
       "Run the configured use case on one frame or chunk of model output.\n\n"
       "data: detections (a list for one frame, or a map from frame key to list), or other model output.\n"
       "config: configuration record, map holding \"usecase\" (and \"category\"), or JSON/YAML file path.\n"
       "input_bytes: the image or video bytes that colour detection, licence plates and flare analysis read.\n"
       "context: a ProcessingContext to fill; a new one when None.\n"
       "stream_key: one use-case instance, with its counts and tracks, is kept per stream key.\n"
       "stream_info: frame numbers, frame rate and stream time of the call.\n\n"
       "Returns the use case's ProcessingResult, or an error result."},
      {"frontend.PostProcessor.process_simple",
       "Process with a configuration made from the use-case key, category and keyword settings."},
      {"frontend.PostProcessor.process_from_file",
       "Process with the configuration stored in a JSON or YAML file."},
      {"frontend.PostProcessor.create_config",
       "A configuration record of the use case: its defaults with the keyword settings replaced."},
      {"frontend.PostProcessor.load_config", "The configuration record stored in a JSON or YAML file."},
      {"frontend.PostProcessor.save_config", "Write a configuration record to a file, as JSON or YAML (format)."},
      {"frontend.PostProcessor.get_config_template", "The default configuration of a use case, as a map."},
      {"frontend.PostProcessor.list_available_usecases", "The registered use-case keys, by category."},
      {"frontend.PostProcessor.get_supported_usecases",
       "The use-case keys that the configuration manager builds records for."},
      {"frontend.PostProcessor.get_use_case_schema",
       "The configuration schema of a use case (JSON-schema form), as a map; the category defaults to the one "
       "the registry lists the key under."},
      {"frontend.PostProcessor.validate_config",
       "Check a configuration (record, map or file path): the list of problems, empty when it is valid."},
      {"frontend.PostProcessor.get_statistics",
       "Calls processed, succeeded and failed, with their total and average time and the cache state."},
      {"frontend.PostProcessor.reset_statistics", "Set the processing statistics back to zero."},
      {"frontend.PostProcessor.get_cache_stats", "Number and keys of the cached use-case instances."},
      {"frontend.PostProcessor.clear_use_case_cache",
       "Drop every cached use-case instance, and with them their per-stream counts and tracks."},
      {"frontend.process_simple",
       "Process once on a new front end, with a configuration made from the use-case key, category and "
       "keyword settings (context, stream_key and stream_info are taken from the keywords too)."},
      {"frontend.create_config_template", "The default configuration of a use case, as a map."},
      {"frontend.list_available_usecases", "The registered use-case keys, by category."},
      {"frontend.validate_config",
       "Check a configuration (record, map or file path): the list of problems, empty when it is valid."},

      // ---- result
      {"core.ProcessingResult",
       "What a use case returns for one call.\n\n"
       "data holds the per-frame aggregate summary (or the use case's own layout); status is\n"
       "SUCCESS, WARNING or ERROR; an error result carries error_message and error_type.\n"
       "summary, insights, warnings, metrics and predictions complete it; processing_time is in\n"
       "seconds."},
      {"core.ProcessingResult.__init__", "A result; every field may be given by name."},
      {"core.ProcessingResult.data", "The result data: the per-frame aggregate summary for most use cases."},
      {"core.ProcessingResult.status", "ProcessingStatus.SUCCESS, WARNING or ERROR."},
      {"core.ProcessingResult.usecase", "Key of the use case that made the result."},
      {"core.ProcessingResult.category", "Category of the use case that made the result."},
      {"core.ProcessingResult.context", "The ProcessingContext of the call, or None."},
      {"core.ProcessingResult.error_message", "Text of the error, or None."},
      {"core.ProcessingResult.error_type", "Kind of the error (for example \"TypeError\"), or None."},
      {"core.ProcessingResult.summary", "Short summary text."},
      {"core.ProcessingResult.processing_time", "Seconds the call took."},
      {"core.ProcessingResult.insights", "List of insight sentences."},
      {"core.ProcessingResult.predictions", "Normalised predictions, when the use case gives them."},
      {"core.ProcessingResult.metrics", "Map of metrics, when the use case gives them."},
      {"core.ProcessingResult.human_text", "Human-readable text, when the use case gives one."},
      {"core.ProcessingResult.warnings", "List of warning texts."},
      {"core.ProcessingResult.add_warning", "Append a warning text."},
      {"core.ProcessingResult.is_success", "True when the status is SUCCESS."},

      // ---- context
      {"core.ProcessingContext",
       "Per-call context: the input format found, the confidence threshold used, flags and timing. "
       "A use case fills it and marks it completed."},
      {"core.ProcessingContext.__init__", "A context; every field by name."},
      {"core.ProcessingContext.input_format", "Kind of model output (a ResultFormat), once the use case has seen it."},
      {"core.ProcessingContext.confidence_threshold", "Confidence threshold the call used."},
      {"core.ProcessingContext.enable_tracking", "Whether tracking was asked for."},
      {"core.ProcessingContext.enable_analytics", "Whether analytics were asked for."},
      {"core.ProcessingContext.enable_counting", "Whether counting was asked for."},
      {"core.ProcessingContext.input_size", "Size of the input, when known."},
      {"core.ProcessingContext.metadata", "Free-form map for the caller and the use case."},
      {"core.ProcessingContext.start_time", "Wall-clock start of the call, in seconds since the epoch."},
      {"core.ProcessingContext.end_time", "Wall-clock end of the call, once completed."},
      {"core.ProcessingContext.processing_time", "Seconds between start and completion, once completed."},
      {"core.ProcessingContext.completed", "True once mark_completed() ran."},
      {"core.ProcessingContext.mark_completed", "Note the end time and the processing time."},

      // ---- use-case base
      {"core.BaseProcessor",
       "Base of every use case: its name and category, the result builders and the record builders of "
       "incidents, tracking statistics, business analytics and summaries."},
      {"core.BaseProcessor.__init__", "A use case named by its key."},
      {"core.BaseProcessor.name", "The use-case key."},
      {"core.BaseProcessor.category", "The use-case category."},
      {"core.BaseProcessor.logger", "The use case's logger."},
      {"core.BaseProcessor.process", "Run the use case on one frame or chunk; returns a ProcessingResult."},
      {"core.BaseProcessor.get_config_schema", "The configuration schema of the use case, as a map."},
      {"core.BaseProcessor.create_result", "A successful ProcessingResult holding data."},
      {"core.BaseProcessor.create_error_result", "An error ProcessingResult with message and error type."},
      {"core.BaseProcessor.create_incident", "An incident record."},
      {"core.BaseProcessor.create_tracking_stats", "A tracking-statistics record."},
      {"core.BaseProcessor.create_business_analytics", "A business-analytics record."},
      {"core.BaseProcessor.create_detection_object", "A detection entry of the tracking statistics."},
      {"core.BaseProcessor.create_count_object", "A count entry of the tracking statistics."},
      {"core.BaseProcessor.create_agg_summary", "The aggregate summary of one frame."},
      {"core.BaseProcessor.create_frame_wise_agg_summary", "The aggregate summary of several frames."},
      {"core.BaseProcessor.generate_analytics_human_text", "The text of a business-analytics record."},
      {"core.BaseProcessor.get_camera_info_from_stream", "The camera information of the stream information."},
      {"core.BaseProcessor.detect_frame_structure", "Whether the data is one frame or frame-keyed, and its frames."},
  };
  return d;
}

// The use cases whose binding gives no description: what each one reports.
const Docs& use_case_docs() {
  static const Docs d = {
      {"LeakDetectionUseCase", "Leak detection: fluid leaks counted per frame and since the start, with alerts, "
                               "incidents, tracking statistics and a summary."},
      {"GasLeakDetectionUseCase", "Gas leak detection: gas leaks counted per frame and since the start, with "
                                  "alerts, incidents, tracking statistics and a summary."},
      {"FieldMappingUseCase", "Field mapping: field features counted per frame, reported as events and insights."},
      {"LeafUseCase", "Leaf detection: leaves counted per frame, reported as events and insights."},
      {"LeafDiseaseDetectionUseCase",
       "Leaf disease detection: diseased leaves counted per frame, reported as events and insights."},
      {"PriceTagUseCase", "Price tag detection: price tags counted per frame and since the start."},
      {"ConcreteCrackUseCase", "Concrete crack detection: cracks counted per frame and since the start."},
      {"FlowerUseCase", "Flower segmentation: flowers counted per frame and since the start, with their masks."},
      {"EmergencyVehicleUseCase", "Emergency vehicle detection: ambulances, fire engines and police cars counted."},
      {"CropWeedDetectionUseCase", "Crop and weed detection: crops and weeds counted per frame and since the start."},
      {"WeaponDetectionUseCase", "Weapon detection: weapons counted, with a warning for each one seen."},
      {"DistractedDriverUseCase", "Distracted driver detection: distracted driving behaviours counted."},
      {"ParkingSpaceUseCase", "Parking space detection: free and occupied parking spaces counted."},
      {"ShopliftingDetectionUseCase", "Shoplifting detection: shoplifting and normal behaviour counted."},
      {"CarDamageDetectionUseCase", "Car damage detection: damaged car parts counted per frame and since the start."},
      {"UnderwaterPlasticUseCase", "Underwater pollution detection: plastic and debris counted under water."},
      {"FaceEmotionUseCase", "Face emotion recognition: faces counted by emotion."},
      {"SolarPanelUseCase", "Solar panel inspection: panels and cracked panels counted."},
      {"PipelineDetectionUseCase", "Pipeline detection: pipes counted per frame and since the start."},
      {"HistopathologicalCancerDetectionUseCase",
       "Histopathological cancer detection: benign and malignant cells counted."},
      {"TrafficSignMonitoringUseCase", "Traffic sign monitoring: traffic signs and lights counted by kind."},
      {"WeldDefectUseCase", "Weld defect detection: good and defective welds counted."},
      {"ShelfInventoryUseCase", "Shelf inventory detection: products and empty shelf spaces counted."},
      {"WaterBodyUseCase", "Water body segmentation: water bodies counted, with their masks."},
      {"PotholeSegmentationUseCase", "Pothole segmentation: potholes counted, with their masks."},
      {"WarehouseObjectUseCase", "Warehouse object segmentation: warehouse objects counted, with their masks."},
      {"HumanActivityUseCase", "Human activity recognition: people counted by activity."},
      {"FashionDetectionUseCase", "Fashion detection: clothing items counted by kind."},
      {"DrowsyDriverUseCase", "Drowsy driver detection: awake and drowsy drivers counted."},
      {"SmokerDetectionUseCase", "Smoker detection: cigarettes and smokers counted."},
      {"AbandonedObjectDetectionUseCase",
       "Abandoned object detection: bags and objects left still, away from any person, counted."},
      {"VehicleMonitoringUseCase", "Vehicle monitoring: vehicles counted by kind, from raw detector output too."},
      // The common detection pipeline under the labels of their configuration.
      {"LicensePlateUseCase", "Licence plate detection: plates counted per frame and since the start."},
      {"BananaMonitoringUseCase", "Fruit monitoring: fruit counted by the labels of the configuration."},
      {"TheftDetectionUseCase", "Theft detection: counted by the labels of the configuration."},
      {"AntiSpoofingDetectionUseCase", "Anti-spoofing detection: real and spoofed faces counted."},
      {"LaneDetectionUseCase", "Lane detection: lanes counted by the labels of the configuration."},
      {"FireSmokeUseCase", "Fire and smoke detection: fire and smoke counted."},
      {"PedestrianDetectionUseCase", "Pedestrian detection: pedestrians counted."},
      {"AgeDetectionUseCase", "Age detection: people counted by age group."},
      {"MaskDetectionUseCase", "Mask detection: faces with and without masks counted."},
      {"ChickenPoseDetectionUseCase", "Chicken pose detection: chickens counted by pose."},
      {"ChildMonitoringUseCase", "Child monitoring: children counted."},
      {"GenderDetectionUseCase", "Gender detection: people counted by gender."},
      {"ShoppingCartUseCase", "Shopping cart analysis: carts counted."},
      {"BottleDefectUseCase", "Product defect detection: good and defective bottles counted."},
      {"AssemblyLineUseCase", "Assembly line detection: items on the line counted by kind."},
      {"CarPartSegmentationUseCase", "Car part segmentation: car parts counted, with their masks."},
      {"WindmillMaintenanceUseCase", "Windmill maintenance: windmill faults counted."},
      {"WoundSegmentationUseCase", "Wound segmentation: wounds counted, with their masks."},
      {"ParkingUseCase", "Parking detection: parked vehicles counted."},
      {"RoadTrafficUseCase", "Road traffic density: vehicles on the road counted."},
      {"RoadViewSegmentationUseCase", "Road view segmentation: road scene regions counted, with their masks."},
      {"FaceRecognitionUseCase", "Face recognition: recognised faces counted."},
      {"LitterDetectionUseCase", "Litter detection: litter counted."},
      {"BloodCancerDetectionUseCase", "Blood cancer detection: cells counted by class."},
      {"SkinCancerClassificationUseCase", "Skin cancer classification: lesions counted by class."},
      {"PlaqueSegmentationUseCase", "Plaque segmentation: plaque regions counted, with their masks."},
      {"CardiomegalyUseCase", "Cardiomegaly classification: findings counted by class."},
  };
  return d;
}

const char* const kPlainProcess =
    "Run the use case on one frame or chunk of model output.\n\n"
    "data: detections (a list for one frame, or a map from frame key to list), or other model output.\n"
    "config: the use case's configuration record.\n"
    "context: a ProcessingContext to fill; a new one when None.\n"
    "stream_info: frame numbers, frame rate and stream time of the call.\n\n"
    "Returns a ProcessingResult; failures come back as error results.";
const char* const kMediaProcess =
    "Run the use case on one frame or chunk of model output and the image or video it came from.\n\n"
    "data: detections (a list for one frame, or a map from frame key to list).\n"
    "config: the use case's configuration record.\n"
    "input_bytes: the encoded image or video (bytes).\n"
    "context: a ProcessingContext to fill; a new one when None.\n"
    "stream_info: frame numbers, frame rate and stream time of the call.\n\n"
    "Returns a ProcessingResult; failures come back as error results.";

py::detail::function_record* record_of(py::handle fn) {
  py::handle f = py::detail::get_function(fn);
  if (!f || !PyCFunction_Check(f.ptr())) return nullptr;
  py::handle self = PyCFunction_GET_SELF(f.ptr());
  if (!self || !py::isinstance<py::capsule>(self)) return nullptr;
  auto cap = py::reinterpret_borrow<py::capsule>(self);
  if (!py::detail::is_function_record_capsule(cap)) return nullptr;
  return cap.get_pointer<py::detail::function_record>();
}

bool empty_doc(py::handle obj) {
  py::object d = py::getattr(obj, "__doc__", py::none());
  return d.is_none() || py::str(d).cast<std::string>().empty();
}

// Give obj its doc unless it has one.
void fill(py::handle owner, const std::string& attr, const char* text) {
  py::object raw = owner.attr("__dict__").attr("get")(attr);
  if (raw.is_none()) return;
  if (py::isinstance<py::staticmethod>(raw)) raw = raw.attr("__func__");
  if (auto* r = record_of(raw)) {
    if (r->doc && *r->doc) return;
    std::free(r->doc);
    r->doc = strdup(text);  // freed by pybind11 with the function; the signature pass installs it
    return;
  }
  if (empty_doc(raw)) py::setattr(raw, "__doc__", py::str(text));
}

}  // namespace

// After the binders that define the classes, before the signature pass.
ORV_BINDER(990, docs) {
  for (const auto& [path, text] : member_docs()) {
    std::string p(path);
    py::object owner = m;
    std::size_t start = 0, dot;
    while ((dot = p.find('.', start)) != std::string::npos) {
      std::string part = p.substr(start, dot - start);
      if (!py::hasattr(owner, part.c_str())) break;
      owner = owner.attr(part.c_str());
      start = dot + 1;
    }
    if (dot != std::string::npos) continue;
    std::string leaf = p.substr(start);
    if (!py::hasattr(owner, leaf.c_str())) continue;
    py::object target = owner.attr(leaf.c_str());
    if (PyType_Check(target.ptr()) || PyModule_Check(target.ptr())) {
      if (empty_doc(target)) py::setattr(target, "__doc__", py::str(text));
    } else {
      fill(owner, leaf, text);
    }
  }
  py::module_ uc = m.attr("usecases");
  for (const auto& [name, text] : use_case_docs())
    if (py::hasattr(uc, name) && empty_doc(uc.attr(name))) py::setattr(uc.attr(name), "__doc__", py::str(text));
  // process() of every use case: the plain or the media form.
  for (auto item : uc.attr("__dict__").cast<py::dict>()) {
    if (!PyType_Check(item.second.ptr())) continue;
    py::handle cls = item.second;
    if (!cls.attr("__dict__").contains("process")) continue;
    auto* r = record_of(cls.attr("__dict__")["process"]);
    bool media = false;
    if (r)
      for (const auto& a : r->args) media = media || (a.name && std::strcmp(a.name, "input_bytes") == 0);
    fill(cls, "process", media ? kMediaProcess : kPlainProcess);
  }
}

}  // namespace orv::pyb
