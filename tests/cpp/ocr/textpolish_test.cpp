#include <gtest/gtest.h>

#include "orvane/core/errors.hpp"
#include "orvane/ocr/textpolish.hpp"

namespace orv::ocr {
namespace {

TEST(TextPostprocessor, RepairsOnlyWhereTheFormatWantsTheOtherKind) {
  TextPostprocessor tp;
  EXPECT_EQ(tp._process_license_plate_us("ABC1234"), "ABC1234");
  EXPECT_EQ(tp._process_license_plate_india("DL 3C AB 1234"), std::nullopt);
  EXPECT_EQ(tp._process_license_plate_india("DL3CA1234"), "DL3CA1234");
  EXPECT_EQ(tp._process_license_plate_india("DLSCA1234"), "DL5CA1234");
  EXPECT_EQ(tp._process_license_plate_qatar("1O2"), "102");
  EXPECT_EQ(tp._process_license_plate_qatar("1K2"), std::nullopt);
  EXPECT_EQ(tp._process_license_plate_eu("CHOOKEN"), "CH00KEN");
  // Substitutions are read at every call: without them nothing is repaired.
  tp.set_char_substitutions({});
  EXPECT_EQ(tp._process_license_plate_qatar("1O2"), std::nullopt);
  EXPECT_EQ(tp._process_license_plate_eu("CHOOKEN"), std::nullopt);
}

TEST(TextPostprocessor, UnicodeCaseAndClasses) {
  TextPostprocessor tp;
  EXPECT_EQ(tp._clean_text("\xC2\xA0 stra\xC3\x9F" "e \t x "), "stra\xC3\x9F" "e x");
  // The sharp s upper-cases to SS; an accented capital is no ASCII letter.
  EXPECT_EQ(tp._process_license_plate_us("stra\xC3\x9F" "e"), "STRASSE");
  EXPECT_EQ(tp._process_license_plate_us("\xC3\x89" "COLE"), std::nullopt);
  EXPECT_DOUBLE_EQ(TextPostprocessor::_string_similarity("\xC3\xA9t\xC3\xA9", "ete"), 1.0 / 3.0);
}

TEST(TextPostprocessor, PostprocessPairsAndProcessors) {
  TextPostprocessor tp;
  tp.add_task_processor("license_plate_mars", [](const std::string& t) { return Value(t + "!"); });
  auto out = tp.postprocess(List{" a ", "b", "c"}, List{0.9, 0.1}, std::string("license_plate"), 0.25, true,
                            std::string("MARS"));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, Value("a!"));
  EXPECT_TRUE(out[0].valid);
  EXPECT_TRUE(out[1].text.is_null());
  EXPECT_EQ(out[1].confidence, Value(0.1));
  EXPECT_THROW(tp.postprocess(List{"a"}, List{"high"}), HostError);
}

}  // namespace
}  // namespace orv::ocr
