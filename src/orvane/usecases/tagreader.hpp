// Licence-plate monitoring: plate crops are read from the call's image or video bytes, their
// texts attached to tracks, and distinct plates counted. Tracking, identity merge, alerts and
// incidents are the detection family's; reading, counting, clocks and reports are its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "orvane/family/engine.hpp"
#include "orvane/ocr/glyphpull.hpp"
#include "orvane/ocr/preprocessing.hpp"
#include "orvane/ocr/textpolish.hpp"
#include "orvane/tracker/advanced_tracker.hpp"
#include "orvane/tracker/config.hpp"
#include "orvane/usecases/plates/counter.hpp"
#include "orvane/usecases/plates/glyph_twins.hpp"
#include "orvane/usecases/plates/sighting_handles.hpp"

namespace orv::usecases {

// The stream state plate reading adds to the family's; reset_stream makes it anew.
struct LicensePlateStream {
  Value start_timer;
  SightingHandles handles;
  // The handle of each detection's track on the latest call (0: none), then the handles held
  // without a box; empty where the tracker did not step.
  std::vector<std::int64_t> sightings;
  // The cars counted by their plates, on the tracks of the tracker the use case makes.
  PlateCounter plates{PlateCounterSettings::with_reach(tracker::TrackerConfig{}.track_buffer)};
  // The reads folded by glyph twins before the counter reads them, and the forms they are shown as.
  PlateGlyphs glyphs{PlateGlyphSettings(), plates.settings().reach};
};

class LicensePlateMonitorUseCase : public family::FamilyUseCase, public LicensePlateStream {
 public:
  LicensePlateMonitorUseCase();

  std::string class_name() const override { return "LicensePlateMonitorUseCase"; }
  bool takes_media() const override { return true; }
  // Without media bytes: the error result of a call without input bytes.
  ResultPtr process(const Value& data, const Value& config, const Value& context,
                    const Value& stream_info) override;
  ResultPtr process_media(const Value& data, const Value& config, const Value& input_bytes,
                          const Value& context, const Value& stream_info) override;
  // The error result of a call whose data the host could not hand over (`e` says why).
  ResultPtr input_refused(const std::exception& e, const Value& context);

  void reset_tracker();
  void reset_plate_tracking();
  void reset_all_tracking();
  // The family's stream state and the plate reads; the OCR helpers stay.
  void reset_stream() override;

  // ---- reading plates from the media bytes
  static bool is_video_bytes(const Value& media_bytes);
  List analyze_ocr_in_media(const Value& data, const Value& media_bytes, const Value& config);
  List analyze_ocr_in_image(const Value& data, const Value& image_bytes, const Value& config);
  List analyze_ocr_in_video(const Value& data, const Value& video_bytes, const Value& config);
  // The detections of a frame: the list itself, the map's entry (null when it holds null), or [].
  static Value get_frame_detections(const Value& data, const Value& frame_key);
  // The crop of a box map (rows and columns of the box, clipped to the image); may be empty.
  static cv::Mat crop_bbox(const cv::Mat& image, const Value& bbox, const Value& bbox_format);

  // ---- masks of the detections before smoothing and tracking, by box overlap
  List attach_masks_to_detections(const List& processed, const List& raw, double iou_threshold = 0.5) const {
    return attach_masks(processed, raw, iou_threshold);
  }

  // ---- plate texts
  Value update_detections_with_ocr(const Value& detections, const Value& ocr_analysis) const;
  // The frame's texts onto the tracks. Detections without a track are left out; the call's own
  // step reads them too, on the tracker's handle of their tentative track (its first sightings).
  void update_plate_texts(const Value& detections) { read_plate_texts(detections, false); }
  // Refuses detections (a list, or a map of frame lists) with a track id that cannot name a
  // track: NaN, or a list or map (the host's TypeError).
  static void require_track_ids(const Value& detections);
  Value count_plate_categories(const Value& detections) const;
  Value get_total_plate_counts() const;
  // The plates counted since the start, one per car, in ascending code-point order, each in the
  // form it was read as most.
  std::vector<std::string> distinct_plate_texts() const;
  // The same, as views into the counter and the forms (until the next read).
  std::vector<std::string_view> shown_plates() const;
  // Canonical track id -> the plate of the car the track sees now, in the form it was read as most.
  Map tracked_plate_texts() const;

  // ---- reports
  List generate_plate_tracking_stats(const Value& counting_summary, const Value& alerts, const Value& config,
                                     const Value& frame_number, const Value& stream_info);
  List generate_plate_summary(const Value& summary, const Value& incidents, const Value& tracking_stats,
                              const Value& business_analytics, const Value& alerts) const;

  // ---- clocks
  std::string get_current_timestamp_str(const Value& stream_info, bool precision = false,
                                        const Value& frame_id = Value()) override;
  std::string get_start_timestamp_str(const Value& stream_info, bool precision = false) override;
  // A time text with exactly two fraction digits; a number is first the precise UTC clock.
  static std::string format_timestamp(const Value& timestamp);
  std::string plate_tracking_start_time() const;

  // ---- state (host-private)
  std::shared_ptr<ocr::EasyOCRExtractor> ocr_extractor;
  std::shared_ptr<ocr::ImagePreprocessor> image_preprocessor;
  std::shared_ptr<ocr::TextPostprocessor> text_postprocessor;

 private:
  // `sightings`: the handle of each detection's track, by position (0: none); any past the
  // detections are tracks in view without a box on this frame.
  void read_plate_texts(const Value& detections, bool untracked,
                        const std::vector<std::int64_t>& sightings = {});

  void read_frame(const cv::Mat& rgb, const Value& detections, const std::string& frame_key,
                  const Value& timestamp, const Value& config, List& records);
  // {"License_Plate": total}.
  static Value total_counts(std::int64_t total);

  std::vector<std::string> before_;  // the plates of a frame's tracks before it, for the log
  // get_total_plate_counts() of the total `total_counts_of_` (-1: none yet).
  Value total_counts_;
  std::int64_t total_counts_of_ = -1;
};

}  // namespace orv::usecases
