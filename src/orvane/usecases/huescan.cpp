// Colour detection: construction, resets, the media entry, colour analysis of images and videos,
// the colour tracking state, overlap and identities. Reports are in huescan_reports.cpp.
#include "orvane/usecases/huescan.hpp"

#include <algorithm>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "orvane/colour/common.hpp"
#include "orvane/colour/media.hpp"
#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/core/release.hpp"
#include "orvane/family/engine.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/hostops.hpp"
#include "orvane/pipeline/identity.hpp"
#include "orvane/usecases/huescan_detail.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/detections.hpp"
#include "orvane/utils/filters.hpp"
#include "orvane/utils/labelkit.hpp"

namespace orv::usecases {

ORV_USE_CASE_CLASS(ColorDetectionUseCase, "ColorDetectionUseCase",
                   "orvane_analytics.post_processing.usecases.huescan");

namespace {

constexpr const char* kModule = "orvane_analytics.post_processing.usecases.huescan";
constexpr const char* kConfigType = "ColorDetectionConfig";

const List& vehicle_targets() {
  static const List l{"car", "bicycle", "bus", "garbagevan", "truck", "motorbike", "van"};
  return l;
}
const List& generic_targets() {
  static const List l{"person", "people", "car", "cars", "truck", "trucks",
                      "motorcycle", "motorcycles", "vehicle", "vehicles", "bus", "bicycle"};
  return l;
}
const List& usecase_categories() {
  static const List l{"bicycle", "car", "motorbike", "auto rickshaw", "bus", "garbagevan", "truck",
                      "minibus", "army vehicle", "pickup", "policecar", "rickshaw", "scooter", "suv",
                      "taxi", "three wheelers -CNG-", "human hauler", "van", "wheelbarrow"};
  return l;
}
Value index_table() {
  static const char* names[] = {"ambulance", "army vehicle", "car", "bicycle", "bus", "auto rickshaw",
                                "garbagevan", "truck", "minibus", "minivan", "motorbike", "pickup",
                                "policecar", "rickshaw", "scooter", "suv", "taxi", "three wheelers -CNG-",
                                "human hauler", "van", "wheelbarrow"};
  Map m;
  for (int i = 0; i < 21; ++i) m.set(Value(i), Value(names[i]));
  return Value(std::move(m));
}

void define_records() {
  std::vector<FieldDef> fields = colour::media::settings_fields(
      vehicle_targets(), index_table(), {FieldDef{"usecase_categories", usecase_categories(), nullptr, ""}});
  define_record({kConfigType, "BaseConfig", "orvane_analytics.post_processing.core.config",
                 "Configuration for color detection use case.", std::move(fields),
                 colour::media::validate_settings});
  config_manager::register_usecase("huescan", kConfigType);
  config_manager::register_usecase("video_color_classification", kConfigType);
}
const bool records_defined = (define_records(), true);

using namespace pipeline::ops;
using huescan_detail::bucket;
using huescan_detail::count_thresholds_of;
using huescan_detail::need;
using huescan_detail::print_banner;
using huescan_detail::threshold_of;

// Members of a bucket value: a set map's keys, or the items of a sequence.
List members(const Value& v) {
  if (v.is_map()) return v.as_map().keys();
  if (!v.truthy()) return {};
  if (v.is_sequence() || v.is_set()) return v.as_list();
  type_error(std::string("'") + v.type_name() + "' object is not iterable");
}

// Bucket key: "category:colour", or the category itself without a colour.
Value bucket_key(const Value& category, const Value& colour) {
  if (!colour.truthy()) return category;
  return Value(text(category) + ":" + text(colour));
}

// Real of a record confidence: numbers directly, decimal texts parsed.
double real_of(const Value& v) {
  if (v.is_numeric()) return v.as_real();
  if (v.is_str() || v.is_bytes()) {
    const std::string& s = v.is_str() ? v.as_str() : v.as_bytes();
    Value parsed;
    try {
      parsed = fmt::from_json(s);
    } catch (const std::exception&) {
    }
    if (!parsed.is_number()) value_error("could not convert string to float: " + fmt::repr(v));
    return parsed.as_real();
  }
  type_error(std::string("float() argument must be a string or a real number, not '") + v.type_name() + "'");
}


// A flat list whose detections all carry a readable "frame_id", keyed by frame in ascending
// frame order; any other list as it is.
Value by_frame(const List& detections) {
  if (detections.empty()) return Value(detections);
  std::vector<std::pair<std::int64_t, Value>> numbered;
  numbered.reserve(detections.size());
  for (const Value& d : detections) {
    check_interrupts();
    const Value* id = d.is_map() ? d.as_map().find("frame_id") : nullptr;
    const std::optional<std::int64_t> n = id ? pipeline::read_frame_number(*id) : std::nullopt;
    if (!n) return Value(detections);
    numbered.emplace_back(*n, d);
  }
  std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Map frames;
  for (auto& [n, d] : numbered) {
    Value& frame = frames[Value(std::to_string(n))];
    if (frame.is_null()) frame = Value(List{});
    frame.mut_list().push_back(std::move(d));
  }
  return Value(std::move(frames));
}

}  // namespace

// ============================================================== construction

ColorDetectionUseCase::ColorDetectionUseCase() : pipeline::MediaUseCase("huescan", kModule, "huescan", "1.3") {
  (void)records_defined;
  category = "visual_appearance";
  target_categories = vehicle_targets();
  _tracks = pipeline::TrackStore({false, true, "", &utils::compute_iou});  // tracks list their raw ids
}

const Value& ColorDetectionUseCase::CATEGORY_DISPLAY() {
  static const Value table = Value::map({{"bicycle", "Bicycle"},
                                         {"car", "Car"},
                                         {"motorbike", "Motorbike"},
                                         {"auto rickshaw", "Auto Rickshaw"},
                                         {"bus", "Bus"},
                                         {"garbagevan", "Garbage Van"},
                                         {"truck", "Truck"},
                                         {"minibus", "Minibus"},
                                         {"army vehicle", "Army Vehicle"},
                                         {"pickup", "Pickup"},
                                         {"policecar", "Police Car"},
                                         {"rickshaw", "Rickshaw"},
                                         {"scooter", "Scooter"},
                                         {"suv", "SUV"},
                                         {"taxi", "Taxi"},
                                         {"three wheelers -CNG-", "Three Wheelers (CNG)"},
                                         {"human hauler", "Human Hauler"},
                                         {"van", "Van"},
                                         {"wheelbarrow", "Wheelbarrow"}});
  return table;
}

Value ColorDetectionUseCase::get_config_schema() const {
  return colour::media::settings_schema(colour::media::settings_schema_properties(generic_targets(), Value()));
}

Value ColorDetectionUseCase::create_default_config(const Map& overrides) const {
  Map m = colour::media::default_settings(category, name, generic_targets(), Value());
  for (const auto& [k, v] : overrides) m.set(k, v);
  return Value(ConfigRecord::make(kConfigType, m));
}

// ============================================================== resets

void ColorDetectionUseCase::reset_tracker() {
  if (!tracker) return;
  HelperInUse in_use(*this, *tracker, "AdvancedTracker", "reset()");
  tracker->reset();
  logger.info("AdvancedTracker reset for new tracking session");
}

void ColorDetectionUseCase::reset_color_tracking() {
  _color_total_track_ids.clear();
  _color_current_frame_track_ids = Map{};
  _total_frame_counter = 0;
  _global_frame_offset = 0;
  logger.info("Color tracking state reset");
}

void ColorDetectionUseCase::reset_all_tracking() {
  reset_tracker();
  reset_color_tracking();
  logger.info("All color tracking state reset");
}

void ColorDetectionUseCase::reset_stream() {
  MediaUseCase::reset_stream();
  static_cast<ColorDetectionStream&>(*this) = ColorDetectionStream();
}

// ============================================================== entry

ResultPtr ColorDetectionUseCase::process_media(const Value& data, const Value& config, const Value& input_bytes,
                                               const Value& context, const Value& stream_info) {
  if (!input_bytes.is_null() && !input_bytes.is_bytes()) pipeline::bad_argument("input_bytes", "bytes", input_bytes);
  pipeline::require_map_or_null(stream_info, "stream_info");

  const ConfigRecord* rec = record_of(config);
  if (!rec || !rec->is_a(kConfigType))
    return create_error_result("Invalid configuration type for color detection", "ProcessingError", name, category, context);
  Value ctx = context;
  if (ctx.is_null()) ctx = Value(std::make_shared<ProcessingContext>());
  if (input_bytes.is_null() || input_bytes.as_bytes().empty())
    return create_error_result("input_bytes (video/image) is required for color detection", "ProcessingError", name, category, ctx);
  if (!data.truthy())
    return create_error_result("Detection data is required for color detection", "ProcessingError", name, category, ctx);

  try {
    ProcessingContext* c = context_of(ctx);
    if (!c) attribute_error(std::string("'") + ctx.type_name() + "' object has no attribute 'input_format'");
    require_usable(*rec);
    utils::check_detections(data);
    const Value batch = pipeline::clip_batch(data);  // a clip's frames by index, in order
    const Value threshold = attr(config, "confidence_threshold");
    const std::string format(utils::match_results_structure(data));
    c->input_format = Value(format);
    c->confidence_threshold = threshold;
    logger.info("Processing color detection with format: " + format);

    Value processed = utils::filter_by_confidence(batch, threshold);
    ReleaseOnInterrupt hand_over_processed(processed);  // what an interrupt cuts off is freed apart
    ORV_DEBUG(logger, "Applied confidence filtering with threshold " + fmt::str(threshold));

    const Value mapping = attr(config, "index_to_category");
    if (mapping.truthy()) {
      processed = utils::apply_category_mapping(processed, mapping);
      logger.debug("Applied category mapping");
    }

    // A clip's detections as one flat list, each with its frame: measured on their own frames.
    if (processed.is_list() && _is_video_bytes(input_bytes.as_bytes())) processed = by_frame(processed.as_list());

    // Target filter, tracker and masks of one frame's detections.
    const bool filter_targets = attr(config, "target_categories").truthy();
    auto prepare = [&](const List& frame) {
      List targets;
      if (filter_targets) {
        for (const Value& d : frame) {
          check_interrupts();
          const Value cat = as_detection(d).get("category");
          if (std::find(target_categories.begin(), target_categories.end(), cat) != target_categories.end())
            targets.push_back(d);
        }
        logger.debug("Applied category filtering");
        print_banner("-------------------COLOR_PROCESSED_DATA-------------------", Value(targets));
      } else {
        targets = frame;
      }
      // Deep copies are free: values are copy-on-write and the tracker returns new maps.
      List mask_sources = targets;
      ReleaseOnInterrupt hand_over_lists(targets, mask_sources);  // what an interrupt cuts off is freed apart
      try {
        if (!tracker) {
          tracker = own(std::make_shared<tracker::AdvancedTracker>(tracker::TrackerConfig{}));
          logger.info("Initialized AdvancedTracker for color detection tracking");
        }
        HelperInUse in_use(*this, *tracker, "AdvancedTracker", "update()");
        targets = tracker->update(targets);
      } catch (const std::exception& e) {
        logger.warning(std::string("AdvancedTracker failed: ") + e.what());
      }
      host_print("--------------------tracking state will be updated after color analysis-------------------");
      Value tracked(std::move(targets)), sources(std::move(mask_sources));
      ReleaseOnInterrupt hand_over(tracked, sources);
      return _attach_masks_to_detections(tracked, sources);
    };
    // A frame-keyed batch is tracked frame by frame, in frame order.
    Value targets;
    ReleaseOnInterrupt hand_over_targets(targets);
    if (processed.is_map()) {
      Map frames;
      for (const auto& [key, frame] : processed.as_map())
        frames.set(key, frame.is_list() ? Value(prepare(frame.as_list())) : frame);
      targets = Value(std::move(frames));
    } else {
      targets = Value(prepare(list_arg(processed, "detections")));
    }
    ++_total_frame_counter;
    const Value frame_number = family::frame_number_of(stream_info);

    const List analysis = _analyze_colors_in_media(targets, input_bytes, config);
    if (pipeline::is_frame_batch(batch)) pipeline::require_batch_measured(targets, analysis);
    print_banner("-------------------COLOR_ANALYSIS-------------------", Value(analysis));

    _update_color_tracking_state_from_analysis(Value(analysis));
    Value summary = _calculate_color_summary(Value(analysis), config);

    Value colour_totals = get_total_color_counts();
    if (!colour_totals.truthy()) {
      Map ids;  // colour -> set
      for (const Value& r : analysis) {
        const Map& m = r.as_map();
        const Value colour = m.get("main_color");
        const Value id = m.get("track_id");  // only identities count, never a list position
        if (colour.truthy() && !id.is_null()) set_add(bucket(ids, colour), id);
      }
      Map counts;
      for (const auto& [colour, set] : ids) counts.set(colour, Value(static_cast<std::int64_t>(set.size())));
      colour_totals = Value(std::move(counts));
    }
    summary.mut_map().set("total_color_counts", colour_totals);
    summary.mut_map().set("total_category_counts", get_total_category_counts());
    print_banner("-------------------COLOR_SUMMARY-------------------", summary);

    const List alerts = _check_alerts(summary, frame_number, config);
    print_banner("-------------------ALERTS-------------------", Value(alerts));
    const List incidents = _generate_incidents(summary, Value(alerts), config, frame_number, stream_info);
    print_banner("-------------------INCIDENTS_LIST-------------------", Value(incidents));
    const List stats = _generate_tracking_stats(summary, Value(alerts), config, frame_number, stream_info);
    print_banner("-------------------TRACKING_STATS_LIST-------------------", Value(stats));
    const List summaries = _generate_summary(summary, Value(incidents), Value(stats), Value(List{}), Value(alerts));
    print_banner("-------------------SUMMARY_LIST-------------------", Value(summaries));

    auto first = [](const List& l) { return l.empty() ? Value(Map{}) : l.front(); };
    Map entry;
    entry.set("incidents", first(incidents));
    entry.set("tracking_stats", first(stats));
    entry.set("business_analytics", Value(Map{}));
    entry.set("alerts", Value(alerts));
    entry.set("human_text", first(summaries));
    Map agg;
    agg.set(frame_number.is_null() ? std::string("None") : pipeline::frame_text(frame_number), Value(std::move(entry)));
    Map result_data;
    result_data.set("agg_summary", Value(std::move(agg)));
    c->mark_completed();
    return create_result(Value(std::move(result_data)), name, category, ctx);
  } catch (const std::exception& e) {
    const std::string message = e.what();
    logger.error("Color detection failed: " + message, true);
    if (ProcessingContext* c = context_of(ctx)) c->mark_completed();
    return create_error_result(message, error_kind(e), name, category, ctx);
  }
}

// ============================================================== media analysis

bool ColorDetectionUseCase::_is_video_bytes(const std::string& media_bytes) {
  return colour::media::is_video_bytes(media_bytes);
}

List ColorDetectionUseCase::_analyze_colors_in_media(const Value& data, const Value& media_bytes,
                                                     const Value& config) const {
  if (!media_bytes.is_bytes()) pipeline::bad_argument("media_bytes", "bytes", media_bytes);
  if (_is_video_bytes(media_bytes.as_bytes())) return _analyze_colors_in_video(data, media_bytes, config);
  return _analyze_colors_in_image(data, media_bytes, config);
}

Value ColorDetectionUseCase::_get_frame_detections(const Value& data, const Value& frame_key) {
  return colour::media::frame_detections(data, frame_key);
}

cv::Mat ColorDetectionUseCase::_crop_bbox(const cv::Mat& image, const Value& bbox, const Value& bbox_format) {
  const std::optional<colour::media::BoxEdges> e = colour::media::box_edges(image, bbox, bbox_format);
  if (!e) return cv::Mat(0, 0, CV_8UC3);
  const std::int64_t right = std::max<std::int64_t>(e->right, 0);
  const std::int64_t bottom = std::max<std::int64_t>(e->bottom, 0);
  if (right <= e->left || bottom <= e->top) return cv::Mat(0, 0, CV_8UC3);
  return image(cv::Range(static_cast<int>(e->top), static_cast<int>(bottom)),
               cv::Range(static_cast<int>(e->left), static_cast<int>(right)));
}

List ColorDetectionUseCase::_analyze_colors_in_image(const Value& data, const Value& image_bytes,
                                                     const Value& config) const {
  if (!image_bytes.is_bytes()) pipeline::bad_argument("image_bytes", "bytes", image_bytes);
  return colour::media::analyse_image(data, image_bytes.as_bytes(), config, &ColorDetectionUseCase::_crop_bbox, "bbox");
}

List ColorDetectionUseCase::_analyze_colors_in_video(const Value& data, const Value& video_bytes,
                                                     const Value& config) const {
  if (!video_bytes.is_bytes()) pipeline::bad_argument("video_bytes", "bytes", video_bytes);
  return colour::media::analyse_video(data, video_bytes.as_bytes(), config, &ColorDetectionUseCase::_crop_bbox, "bbox");
}

// ============================================================== colour tracking state

void ColorDetectionUseCase::_update_color_tracking_state_from_analysis(const Value& color_analysis) {
  const List& records = list_arg(color_analysis, "color_analysis");
  _color_current_frame_track_ids = Map{};
  for (const Value& rv : records) {
    const Map& r = as_detection(rv);
    const Value cat = r.get("category");
    const Value colour = r.get("main_color");
    const Value tid = r.get("track_id");
    const Value majors = r.get("major_colors");
    Value conf;
    if (majors.truthy() && !majors.is_sequence())
      type_error(std::string("'") + majors.type_name() + "' object is not subscriptable");
    if (majors.truthy() && majors.as_list().front().is_sequence() && majors.as_list().front().size() >= 3) {
      conf = majors.as_list().front().as_list()[2];
    } else {
      const Value* c = r.find("confidence");
      conf = Value(c ? real_of(*c) : 0.0);
    }
    // A detection the tracker has not confirmed has no identity yet and is not counted.
    const Value& id = tid;
    if (!cat.truthy() || id.is_null()) continue;
    if (!id.hashable()) type_error(std::string("unhashable type: '") + id.type_name() + "'");

    if (colour.truthy() && color_det_dict.contains(id)) {
      const Value entry = color_det_dict.find(id);
      if (!entry.is_sequence() || entry.size() != 2) value_error("stored colour entry must hold two values");
      const Value stored_colour = entry.as_list()[0];
      const Value stored_conf = entry.as_list()[1];
      if (gt(conf, stored_conf) && colour != stored_colour) {
        _color_total_track_ids.erase(id);
        color_det_dict.set(id, colour, conf);
        _color_total_track_ids.add(bucket_key(cat, colour), id);
        set_add(bucket(_color_current_frame_track_ids, bucket_key(cat, colour)), id);
      } else if (gt(conf, stored_conf)) {
        color_det_dict.set(id, stored_colour, conf);
        set_add(bucket(_color_current_frame_track_ids, bucket_key(cat, stored_colour)), id);
      } else {
        set_add(bucket(_color_current_frame_track_ids, bucket_key(cat, stored_colour)), id);
      }
    } else if (colour.truthy()) {
      color_det_dict.set(id, colour, conf);
      _color_total_track_ids.add(bucket_key(cat, colour), id);
      set_add(bucket(_color_current_frame_track_ids, bucket_key(cat, colour)), id);
    }
  }
}

void ColorDetectionUseCase::_update_color_tracking_state(const Value& detections) {
  const List& dets = list_arg(detections, "detections");
  _color_current_frame_track_ids = Map{};
  for (const Value& dv : dets) {
    check_interrupts();
    const Map& d = as_detection(dv);
    const Value cat = d.get("category");
    const Value tid = d.get("track_id");
    if (!cat.truthy() || tid.is_null()) continue;
    const Value key = bucket_key(cat, d.get("main_color"));
    _color_total_track_ids.add(key, tid);
    set_add(bucket(_color_current_frame_track_ids, key), tid);
  }
}

Value ColorDetectionUseCase::get_total_color_counts() const { return _color_total_track_ids.colour_counts(); }

Value ColorDetectionUseCase::get_total_category_counts() const { return _color_total_track_ids.category_counts(); }

Value ColorDetectionUseCase::buckets_value(const Map& buckets) {
  Map out;
  for (const auto& [k, set] : buckets) out.set(k, Value::set(members(set)));
  return Value(std::move(out));
}

Value ColorDetectionUseCase::canonical_tracks_value() const { return _tracks.tracks_value(); }

// ============================================================== overlap, identity, masks

double ColorDetectionUseCase::_iou(const Value& bbox1, const Value& bbox2) {
  if (!bbox1.is_map()) type_error(std::string("'") + bbox1.type_name() + "' object is not subscriptable");
  if (!bbox2.is_map()) type_error(std::string("'") + bbox2.type_name() + "' object is not subscriptable");
  const Map& a = bbox1.as_map();
  const Map& b = bbox2.as_map();
  auto n = [](const Map& m, const char* k) {
    const Value& v = m.at(k);
    if (!v.is_numeric()) type_error(std::string("box coordinate '") + k + "' must be a number");
    return v.as_real();
  };
  double x1, y1, x2, y2, area1, area2;
  if (a.contains("xmin")) {
    x1 = std::max(n(a, "xmin"), n(b, "xmin"));
    y1 = std::max(n(a, "ymin"), n(b, "ymin"));
    x2 = std::min(n(a, "xmax"), n(b, "xmax"));
    y2 = std::min(n(a, "ymax"), n(b, "ymax"));
    area1 = (n(a, "xmax") - n(a, "xmin")) * (n(a, "ymax") - n(a, "ymin"));
    area2 = (n(b, "xmax") - n(b, "xmin")) * (n(b, "ymax") - n(b, "ymin"));
  } else {
    x1 = std::max(n(a, "x"), n(b, "x"));
    y1 = std::max(n(a, "y"), n(b, "y"));
    x2 = std::min(n(a, "x") + n(a, "width"), n(b, "x") + n(b, "width"));
    y2 = std::min(n(a, "y") + n(a, "height"), n(b, "y") + n(b, "height"));
    area1 = n(a, "width") * n(a, "height");
    area2 = n(b, "width") * n(b, "height");
  }
  const double inter = std::max(0.0, x2 - x1) * std::max(0.0, y2 - y1);
  const double uni = area1 + area2 - inter;
  return uni > 0.0 ? inter / uni : 0.0;
}

double ColorDetectionUseCase::_compute_iou(const Value& box1, const Value& box2) {
  return family::compute_iou(box1, box2);
}

List ColorDetectionUseCase::_deduplicate_detections(const Value& detections, double iou_thresh) {
  return pipeline::deduplicate(detections, [iou_thresh](const Value& a, const Value& b) {
    const Value* ba = utils::detection_box_value(a);
    const Value* bb = utils::detection_box_value(b);
    if (!ba || !bb || !ba->truthy() || !bb->truthy()) return false;
    return _iou(*ba, *bb) > iou_thresh;
  });
}

Value ColorDetectionUseCase::_merge_or_register_track(const Value& raw_id, const Value& bbox, const Map* held,
                                                     std::optional<double> now) {
  return _tracks.merge(raw_id, bbox, held, now ? *now : clock::now(), _track_merge_iou_threshold,
                       _track_merge_time_window);
}

List ColorDetectionUseCase::_attach_masks_to_detections(const Value& processed_detections,
                                                        const Value& raw_detections, double iou_threshold) {
  const List& processed = list_arg(processed_detections, "processed_detections");
  const List& raw = list_arg(raw_detections, "raw_detections");
  for (const Value& d : processed) as_detection(d);
  for (const Value& d : raw) as_detection(d);
  return family::FamilyUseCase::attach_masks(processed, raw, iou_threshold);
}

}  // namespace orv::usecases
