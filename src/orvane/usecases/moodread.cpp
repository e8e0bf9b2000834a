// Face emotion recognition: four emotion labels; plain detection entries, two-field identity
// records and no per-frame identity sets; no business analytics step.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& FaceEmotionUseCase_description() {
  static const family::Description d = [] {
    family::Description f;
    f.class_name = "FaceEmotionUseCase";
    f.module = "orvane_analytics.post_processing.usecases.moodread";
    f.key = f.case_type = "moodread";
    f.category = f.registry_category = "general";
    f.case_version = "1.3";
    f.config_name = "FaceEmotionConfig";
    f.config_doc = "Configuration for Face Emotion detection use case in Face Emotion monitoring.";
    f.index_to_category =
        Value(Map{{Value(0), Value("angry")}, {Value(1), Value("happy")}, {Value(2), Value("sad")}, {Value(3), Value("surprised")}});
    f.usecase_categories = f.target_categories = f.instance_targets =
        List{Value("angry"), Value("happy"), Value("sad"), Value("surprised")};
    f.category_display = Value(Map{{Value("angry"), Value("Angry")},
                                   {Value("happy"), Value("Happy")},
                                   {Value("sad"), Value("Sad")},
                                   {Value("surprised"), Value("Surprised")}});
    f.default_confidence = Value(0.6);
    f.threshold_tracker = false;
    f.texts.tracker_init = "Initialized AdvancedTracker for  Monitoring and tracking";
    f.keep_raw_ids = false;
    f.keep_current_frame_ids = false;
    f.detection_entry = family::DetectionEntry::PlainChain;
    f.business_analytics = family::BusinessAnalytics::Skipped;
    f.exact_stream_info = true;  // a map of a derived kind is refused
    return f;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(FaceEmotionUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(FaceEmotionUseCase, "FaceEmotionUseCase", "orvane_analytics.post_processing.usecases.moodread");

}  // namespace orv::usecases
