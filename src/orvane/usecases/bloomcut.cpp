// Flower segmentation: 65 species, masks carried through tracking, the aggregate form with a
// phrase-style tracking text.
#include "orvane/usecases/family_members.hpp"

#include <cctype>

namespace orv::usecases {

namespace {

const char* const kSpecies[] = {
    "pelargonium", "purple_coneflower", "love_in_the_mist", "moon_orchid", "globe_thistle", "sword_lily",
    "fritillary", "rose", "petunia", "lotus", "tree_poppy", "giant_white_arum_lily", "great_masterwort",
    "grape_hyacinth", "trumpet_creeper", "mallow", "silverbush", "passion_flower", "water_lily",
    "pink-yellow_dahlia", "morning_glory", "watercress", "primula", "globe_flower", "pink_primrose",
    "poinsettia", "toad_lily", "sweet_pea", "tiger_lily", "yellow_iris", "magnolia", "wallflower", "monkshood",
    "spear_thistle", "peruvian_lily", "thorn_apple", "snapdragon", "spring_crocus", "geranium", "gaura",
    "windflower", "ruby-lipped_cattleya", "king_protea", "stemless_gentian", "sunflower", "pincushion_flower",
    "prince_of_wales_feathers", "wild_pansy", "siam_tulip", "gazania", "hibiscus", "osteospermum",
    "hard-leaved_pocket_orchid", "lenten_rose", "red_ginger", "japanese_anemone", "tree_mallow", "garden_phlox",
    "sweet_william", "mexican_petunia", "hippeastrum", "orange_dahlia", "mexican_aster", "marigold",
    "oxeye_daisy"};

// Underscores become blanks and each word starts upper-case; three names read otherwise.
std::string display_name(const std::string& key) {
  if (key == "love_in_the_mist") return "Love in the Mist";
  if (key == "pink-yellow_dahlia") return "Pink-Yellow Dahlia";
  if (key == "prince_of_wales_feathers") return "Prince of Wales Feathers";
  std::string out = key;
  bool start = true;
  for (char& c : out) {
    if (c == '_') c = ' ';
    if (start && c != ' ') c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    start = c == ' ';
  }
  return out;
}

family::Description flower() {
  family::Description d;
  d.class_name = "FlowerUseCase";
  d.module = "orvane_analytics.post_processing.usecases.bloomcut";
  d.key = d.case_type = "bloomcut";
  d.category = d.registry_category = "agriculture";
  d.case_version = "1.3";
  d.config_name = "FlowerConfig";
  d.config_doc = "Configuration for Flower detection use case in Flower monitoring.";
  Map index, display;
  List names;
  std::int64_t i = 0;
  for (const char* s : kSpecies) {
    index.set(Value(i++), s);
    display.set(s, display_name(s));
    names.push_back(s);
  }
  d.index_to_category = Value(std::move(index));
  d.category_display = Value(std::move(display));
  d.usecase_categories = d.target_categories = d.instance_targets = names;
  d.default_confidence = Value(0.6);
  d.texts.confidence_applied = d.texts.mapping_applied = d.texts.filter_applied = "";
  d.threshold_tracker = false;
  d.carry_masks = true;
  d.counting = family::Counting::Validated;
  d.prediction_keys = 4;
  d.business_analytics = family::BusinessAnalytics::Skipped;
  d.tracking_text = family::TrackingText::Phrase;
  d.totals_as_map = true;
  d.camera_info_after_stamps = true;
  d.tracking_alerts_any = true;
  return d;
}

}  // namespace

const family::Description& FlowerUseCase_description() {
  static const family::Description d = flower();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(FlowerUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(FlowerUseCase, "FlowerUseCase", "orvane_analytics.post_processing.usecases.bloomcut");

}  // namespace orv::usecases
