// Doc texts of the host surface that the binding files leave without one: the front end, the
// result and context, the use-case base and the use-case classes. A text given where the thing
// is bound wins; these fill the gaps.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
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
      {"core.ProcessingStatus", "Outcome of a call: SUCCESS, WARNING or ERROR."},
      {"core.ResultFormat",
       "Kind of model output a use case saw: detection, classification, object_tracking or activity_recognition."},

      // ---- tracker
      {"tracker.TrackerConfig",
       "Settings of the multi-object tracker: confidence thresholds, association costs, how long a lost track "
       "is kept and when a new track is confirmed. Every setting may be given by name."},
      {"tracker.TrackerConfig.track_high_thresh",
       "Detections at or above this confidence take part in the first association, against every confirmed track."},
      {"tracker.TrackerConfig.track_low_thresh",
       "Detections at or above this confidence that the first association left over take part in the second one; "
       "lower ones get no track."},
      {"tracker.TrackerConfig.new_track_thresh",
       "An unmatched detection at or above this confidence founds a new track."},
      {"tracker.TrackerConfig.track_buffer", "Frames a lost track is kept, still predicted, before it is dropped."},
      {"tracker.TrackerConfig.match_thresh",
       "Largest cost (1 - IoU, weighed by confidence with fuse_score) accepted in the first association."},
      {"tracker.TrackerConfig.low_match_thresh", "Largest cost (1 - IoU) accepted in the second association."},
      {"tracker.TrackerConfig.new_match_thresh",
       "Largest cost accepted between a tentative track and a sure detection."},
      {"tracker.TrackerConfig.fuse_score",
       "Weigh the overlap by the detection's confidence, so that of two overlapping detections the surer one wins."},
      {"tracker.TrackerConfig.confirm_score",
       "Sum of the confidences of consecutive sightings that confirms a tentative track (two sure sightings, three "
       "or four weak ones)."},
      {"tracker.TrackerConfig.occluded_track_thresh",
       "A weaker unmatched detection partly hidden by a surer one still founds a tentative track at or above this "
       "confidence."},
      {"tracker.TrackerConfig.lost_margin",
       "Share of its size by which a lost track's box widens per frame out of sight (up to 0.3) when it is "
       "matched again."},
      {"tracker.AdvancedTracker",
       "Multi-object tracker: gives the detections of each frame the identities of their tracks.\n\n"
       "update() takes one frame's detections (maps with a box and a confidence) and returns them, each with "
       "\"track_id\": its confirmed track's identity, or None while no track is confirmed for it."},
      {"tracker.AdvancedTracker.update",
       "Track one frame: the frame's detections, each a copy with \"track_id\" set (None when unconfirmed)."},
      {"tracker.AdvancedTracker.reset", "Forget every track and start counting identities from 1 again."},

      // ---- smoothing
      {"calmkit.BBoxSmoothingConfig",
       "Settings of box smoothing: algorithm, window, cool-down and confidence range; every setting by name."},
      {"calmkit.BBoxSmoothingConfig.smoothing_algorithm", "\"observability\" or \"window\"."},
      {"calmkit.BBoxSmoothingConfig.window_size", "Sightings of one object kept in its smoothing window."},
      {"calmkit.BBoxSmoothingConfig.cooldown_frames", "Frames an object is still reported after its last sighting."},
      {"calmkit.BBoxSmoothingConfig.confidence_threshold", "Confidence around which smoothing keeps detections."},
      {"calmkit.BBoxSmoothingConfig.confidence_range_factor",
       "Width of the confidence band below the threshold in which a known object is kept."},
      {"calmkit.BBoxSmoothingConfig.track_by_centroid", "Key objects without a track id by their box centre."},
      {"calmkit.BBoxSmoothingConfig.centroid_quantization", "Pixel grid on which box centres are keyed."},
      {"calmkit.BBoxSmoothingConfig.enable_smoothing", "Whether smoothing runs at all."},
      {"calmkit.BBoxSmoothingTracker",
       "Box smoothing state of one stream: each object's window of recent sightings and its cool-down."},
      {"calmkit.BBoxSmoothingTracker.config", "The BBoxSmoothingConfig the tracker was made with."},
      {"calmkit.BBoxSmoothingTracker.object_windows", "Object key to its window of recent sightings."},
      {"calmkit.BBoxSmoothingTracker.object_cooldowns", "Object key to the frames left in its cool-down."},
      {"calmkit.BBoxSmoothingTracker.logger", "The tracker's logger."},
      {"calmkit.BBoxSmoothingTracker.reset", "Forget every object's window and cool-down."},
      {"calmkit.BBoxSmoothingTracker.get_stats", "Number of objects followed and in cool-down."},

      // ---- text recognition
      {"ocr.TextPostprocessor",
       "Clean-up, confidence filtering and plate-format checks of recognised texts (Qatar, India, US and EU "
       "plate formats)."},
      {"ocr.TextPostprocessor.postprocess",
       "Clean and check recognised texts: for each text its processed form (None when rejected), confidence and "
       "validity."},
      {"ocr.TextPostprocessor.add_task_processor", "Register a function that processes texts of a task."},
      {"ocr.TextPostprocessor.task_processors", "Task name to the processor of its texts."},
      {"ocr.TextPostprocessor.char_substitutions", "Look-alike characters replaced in plate texts."},
      {"ocr.TextPostprocessor.region", "Plate region the texts are checked for, or None."},
      {"ocr.ImagePreprocessor", "Prepares image crops for text recognition (grey scale, resizing, contrast)."},
      {"ocr.ImagePreprocessor.preprocess", "The crop prepared for text recognition."},

      // ---- counting, alerting, category mapping
      {"tallykit.CountingLibrary.zone_counters", "Zone name to its count."},
      {"tallykit.CountingLibrary.dwell_times", "Zone name to each track's time in the zone."},
      {"tallykit.CountingLibrary.unique_tracks_seen", "Set of every track identity seen."},
      {"tallykit.CountingLibrary.track_timestamps", "Track identity to the time it was first seen."},
      {"tallykit.CountingLibrary.track_last_seen", "Track identity to the time it was last seen."},
      {"tallykit.CountingLibrary.zone_unique_tracks", "Zone name to the set of track identities seen in it."},
      {"tallykit.CountingLibrary.zone_track_timestamps", "Zone name to each track's first time in the zone."},
      {"tallykit.CountingLibrary.bbox_fingerprints", "Box fingerprint to the detection it stands for."},
      {"tallykit.CountingLibrary.seen_bbox_fingerprints", "Set of the box fingerprints counted."},
      {"tallykit.CountingLibrary.category_bbox_fingerprints", "Category to the set of its box fingerprints."},
      {"tallykit.CountingLibrary.time_window", "Seconds within which tracks count."},
      {"tallykit.CountingLibrary.track_expiry_time", "Seconds after its last sighting that a track expires."},
      {"tallykit.CountingLibrary.enable_time_based_counting", "Whether counts keep to the time window."},
      {"tallykit.CountingLibrary.bbox_similarity_threshold", "Overlap above which two boxes are one object."},
      {"tallykit.CountingLibrary.enable_bbox_deduplication", "Whether detections without track ids are deduplicated by box."},
      {"warnkit.AlertingLibrary.alert_history", "The alerts raised so far, oldest first."},
      {"warnkit.SimpleAlerter.alerting_lib", "The AlertingLibrary the alerter raises its alerts through."},
      {"labelkit.CategoryMappingLibrary.index_to_category", "Class index to category label."},

      // ---- shared functions
      {"filters.calculate_counting_summary",
       "{\"total_objects\", \"by_category\"} of detections (a list or a frame-keyed map) and, with zones, \"by_zone\"."},
      {"filters.convert_to_coco_format", "Detections as COCO entries: bbox [x, y, width, height], score, category."},
      {"filters.convert_to_yolo_format", "Detections as YOLO rows: [category, centre x, centre y, width, height, score]."},
      {"filters.count_objects_by_category", "Category to its number of detections."},
      {"filters.count_objects_in_zones",
       "Zone name to category to the detections whose bottom-quarter point lies in the zone."},
      {"filters.filter_by_categories", "The detections whose category is one of categories, in the same shape."},
      {"filters.filter_by_confidence", "The detections whose confidence is at least threshold, in the same shape."},
      {"shapekit.calculate_distance", "Distance between two points."},
      {"shapekit.calculate_iou", "Overlap (intersection over union) of two boxes in any box form."},
      {"shapekit.denormalize_bbox", "A box in 0-1 coordinates scaled to an image of the given width and height."},
      {"shapekit.normalize_bbox", "A box scaled to 0-1 coordinates of an image of the given width and height."},
      {"shapekit.get_bbox_area", "Area of a box."},
      {"shapekit.get_bbox_center", "Centre point of a box."},
      {"shapekit.get_bbox_bottom25_center", "Centre of the bottom quarter of a box: where a person stands."},
      {"shapekit.calculate_bbox_overlap", "Overlap (intersection over union) of two box maps."},
      {"shapekit.line_segments_intersect", "Whether two line segments cross."},
      {"shapekit.point_in_polygon", "Whether a point lies inside a polygon (a list of [x, y] points)."},
      {"tallykit.calculate_bbox_overlap", "Overlap (intersection over union) of two box maps."},
      {"pathkit.analyze_track_movements", "{\"track_paths\", \"track_statistics\", \"total_tracks\"} of tracked detections."},
      {"pathkit.detect_line_crossings", "{\"crossings\", \"total_crossings\", \"track_history\"}: the tracks that crossed a line, and the updated history."},
      {"pathkit.filter_tracks_by_duration", "The detections of tracks seen at least min_duration times, and those without a track identity."},
      {"pathkit.track_objects_in_zone", "{\"zone_tracks\", \"count_in_zone\"}: the detections whose box centre lies in the zone polygon."},
      {"calmkit.bbox_smoothing", "Detections with their boxes smoothed over recent frames by a BBoxSmoothingTracker."},
      {"calmkit.create_bbox_smoothing_tracker", "A BBoxSmoothingTracker with the given settings."},
      {"huegrid.rgb_to_lab", "An (r, g, b) colour in the CIE Lab space."},
      {"huegrid.lab_distance", "Distance between two Lab colours."},
      {"huegrid.extract_major_colors", "The main colours of an image crop, with their shares."},
      {"tintkit.extract_major_colors", "The main colours of an image crop, with their shares."},
      {"huechart.process_video_with_huescan", "Read the main colours of each detected object in the video bytes and write the reports to output_dir; returns their paths."},
      {"tintkit.process_video_with_huescan", "Read the main colours of each detected object in the video bytes and write the reports to output_dir; returns their paths."},
      {"usecases.assign_person_by_area", "Split people into staff and customers by the areas they stand in."},

      // ---- use cases
      {"usecases.BasicCountingTrackingUseCase",
       "Basic counting and tracking: objects counted by category, unique tracks, zone occupancy and line "
       "crossings."},
      {"usecases.PeopleCountingUseCase.get_global_unique_person_count", "Unique people since the start."},
      {"usecases.IntrusionUseCase.get_global_unique_person_count", "Unique people since the start."},
      {"usecases.ProximityUseCase.get_global_unique_person_count", "Unique people since the start."},
      {"usecases.ColorDetectionUseCase.color_det_dict",
       "Track identity to [colour, confidence]: the colour chosen for each tracked object."},
      {"usecases.LicensePlateMonitorUseCase.ocr_extractor", "The text reader, made on the first call."},
      {"usecases.LicensePlateMonitorUseCase.image_preprocessor", "The crop preparation of the text reader."},
      {"usecases.LicensePlateMonitorUseCase.text_postprocessor", "The plate text clean-up and format check."},
      {"usecases.LicensePlateMonitorUseCase.start_timer", "Stream time of the first call, or None."},
      {"usecases.AdvancedCustomerServiceUseCase.customer_occupancy", "Customer area to the customers there at the last call."},
      {"usecases.AdvancedCustomerServiceUseCase.staff_occupancy", "Staff area to the staff there at the last call."},
      {"usecases.AdvancedCustomerServiceUseCase.service_occupancy",
       "Service area to its customers and staff at the last call."},
      {"usecases.AdvancedCustomerServiceUseCase.customer_journey", "Customer track identity to its active journey."},
      {"usecases.AdvancedCustomerServiceUseCase.staff_availability",
       "Staff identity to \"serving\" or \"available\" at the last call."},
      {"usecases.AdvancedCustomerServiceUseCase.peak_occupancy", "Area to its peak count and when it was reached."},
      {"usecases.AdvancedCustomerServiceUseCase.completed_journeys", "Number of customer journeys that ended."},
      {"usecases.PPEComplianceUseCase.violation_categories", "The categories that count as violations."},
      {"usecases.PPEComplianceUseCase.get_total_violation_counts", "Violation category to its unique tracks since the start."},
  };
  return d;
}

// Members shared by many classes under one name (the use cases' state and operations): the text
// given to every member of that name that has none.
const Docs& name_docs() {
  static const Docs d = {
      {"CASE_TYPE", "Use-case key written into the results."},
      {"CASE_VERSION", "Version of the use case written into the results."},
      {"tracker", "The use case's AdvancedTracker, made on the first call that tracks; None before."},
      {"smoothing_tracker", "The box smoothing state (BBoxSmoothingTracker), made on the first call that smooths."},
      {"target_categories", "The categories the use case counts."},
      {"current_incident_end_timestamp", "End time of the current incident, or \"N/A\"."},
      {"get_total_counts", "Category to its count since the start."},
      {"get_total_count", "Unique people since the start."},
      {"get_current_frame_count", "People in the last frame processed."},
      {"get_total_frames_processed",
       "Frames of frame-keyed batches processed since the start (or the last reset_frame_counter); a "
       "one-frame call adds none."},
      {"set_global_frame_offset", "Set the frame number that local frame 0 stands for."},
      {"get_global_frame_offset", "The frame number that local frame 0 stands for."},
      {"update_global_frame_offset", "Move the frame offset on by the frames of a chunk."},
      {"get_global_frame_id", "The frame identifier of a local one: its integer text, or the text unchanged."},
      {"get_frame_info", "Frame offset, frames processed, frames of the current chunk and the next global frame."},
      {"reset_frame_counter", "Set the count of frames processed back to zero."},
      {"get_track_ids_info", "Counts and track identities since the start and of the last frame."},
      {"get_tracking_debug_info", "The tracking state, for debugging."},
      {"get_global_tracking_debug_info", "The stream-wide tracking state, for debugging."},
      {"reset_tracking_state", "Forget every track, count and zone total."},
      {"clear_current_frame_tracking", "Forget the tracks of the current frame; returns how many were held."},
      {"clear_expired_tracks", "Forget tracks not seen for max_age_seconds; returns how many were dropped."},
      {"get_zone_tracking_info", "Each zone's current and total counts and track identities."},
      {"get_zone_current_count", "Tracks in a zone in the last frame."},
      {"get_zone_total_count", "Unique tracks that were in a zone since the start."},
      {"get_all_zone_counts", "Each zone's current and total counts."},
      {"get_config_schema", "The configuration schema of the use case (JSON-schema form), as a map."},
      {"create_default_config", "A configuration record of the use case: its defaults with the keyword settings replaced."},
      {"reset_tracker", "Drop the tracker; the next call that tracks makes a new one."},
      {"reset_all_tracking", "Drop the tracker and forget every count since the start."},
      {"reset_color_tracking", "Forget the colour counts since the start (colours chosen per track stay)."},
      {"reset_plate_tracking", "Forget the plates read since the start."},
      {"reset_violation_tracking", "Forget the violations counted since the start."},
      {"reset_flare_tracking", "Forget the flares counted since the start."},
      {"get_total_color_counts", "Colour to its unique tracks since the start."},
      {"get_total_category_counts", "Category to its unique tracks since the start."},
      {"get_camera_info_from_stream", "The camera information of the stream information."},
      {"top_k_colors", "Number of main colours kept per object."},
      {"min_confidence", "Least confidence of a detection whose colours are read."},
      {"detailed_results", "Per-frame colour results of the last video."},
      {"process_video_with_predictions", "Read the main colours of each detected object in a video; returns the per-frame results."},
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
  // Members named alike across classes: every class of every submodule.
  std::unordered_map<std::string, const char*> by_name;
  for (const auto& [name, text] : name_docs()) by_name.emplace(name, text);
  std::vector<py::handle> modules{m};
  for (std::size_t i = 0; i < modules.size(); ++i) {
    for (auto item : modules[i].attr("__dict__").cast<py::dict>()) {
      py::handle value = item.second;
      if (PyModule_Check(value.ptr()) && py::str(value.attr("__name__")).cast<std::string>().rfind(
                                             py::str(m.attr("__name__")).cast<std::string>() + ".", 0) == 0) {
        if (std::none_of(modules.begin(), modules.end(), [&](py::handle h) { return h.ptr() == value.ptr(); }))
          modules.push_back(value);
      } else if (PyType_Check(value.ptr())) {
        for (auto member : value.attr("__dict__").cast<py::dict>()) {
          auto it = by_name.find(py::str(member.first).cast<std::string>());
          if (it != by_name.end()) fill(value, it->first, it->second);
        }
      }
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
