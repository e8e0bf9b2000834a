#include "orvane/utils/detections.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

using namespace orv;

namespace {

Value det() { return Value::map({{"category", "person"}, {"confidence", 0.9}}); }

// The message of the TypeError check_detections raises, or "" when it raises none.
std::string failure(const Value& data) {
  try {
    utils::check_detections(data);
    return "";
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), "TypeError");
    return e.what();
  }
}

}  // namespace

TEST(Detections, ShapesThatAreReadPass) {
  for (const Value& data : {Value(), Value(List{}), Value::list({det(), det()}), Value(Map{}),
                            Value::map({{"3", Value::list({det()})}, {"4", Value(List{})}}),
                            // a classification map and a map of other values are left to the use case
                            Value::map({{"category", "cat"}, {"confidence", 0.8}, {"masks", Value::list({1, 2})}}),
                            Value::map({{"0", 5}}), Value(7)})
    EXPECT_EQ(failure(data), "") << data.type_name();
}

TEST(Detections, ADetectionThatIsNotAMapIsNamedWithTheFormsAccepted) {
  const std::string row = failure(Value::list({Value::list({10.0, 20.0, 50.0, 80.0, 0.9, 0.0})}));
  EXPECT_EQ(row.rfind("detection 0 is not a dict: got list [10.0, 20.0, 50.0, 80.0, 0.9, 0.0]; a detection is a dict ", 0),
            0u) << row;
  EXPECT_NE(row.find("\"bounding_box\": {\"xmin\""), std::string::npos);
  EXPECT_NE(row.find("A detector's row [x1, y1, x2, y2, confidence, class] becomes"), std::string::npos);

  const std::string text = failure(Value::map({{"7", Value::list({det()})}, {"8", Value::list({det(), "car"})}}));
  EXPECT_EQ(text.rfind("detection 1 of frame '8' is not a dict: got str 'car'; ", 0), 0u) << text;
  EXPECT_EQ(text.find("detector's row"), std::string::npos);  // only rows of numbers get the hint

  // A long value is shortened.
  List many(200, Value(1));
  const std::string long_row = failure(Value::list({Value(std::move(many))}));
  EXPECT_NE(long_row.find(", 1, 1...; a detection"), std::string::npos) << long_row;
}

TEST(Detections, AListNotedAsFitIsCheckedAgainOnceChanged) {
  const Value bad = Value::map({{"category", "person"}, {"confidence", "high"}});
  const std::string refused = "'confidence' of detection 1 is not a number: got str 'high'";

  Value shared = Value::list({det()});
  shared.note_detections_fit();
  Value copy = shared;
  copy.mut_list().push_back(bad);  // a shared list is cloned, the note dropped on the copy only
  EXPECT_EQ(failure(copy).rfind(refused, 0), 0u) << failure(copy);
  EXPECT_EQ(failure(shared), "");

  Value own = Value::list({det(), det()});
  own.note_detections_fit();
  own.mut_list()[1] = bad;  // changed in place
  EXPECT_EQ(failure(own).rfind(refused, 0), 0u) << failure(own);
  std::size_t skipped = 0;
  const Value kept = utils::without_stray_items(own, skipped);
  EXPECT_EQ(skipped, 0u);
  EXPECT_TRUE(identical(kept, own));
}

// Which of a detection's fields refuse each value: c(onfidence), k (category). A box is never
// refused here: it is read where it is used (one in no form is no box).
TEST(Detections, EachKindOfValueIsRefusedInTheFieldsThatCannotReadIt) {
  const double nan = std::nan("");
  const Value corners = Value::map({{"xmin", 1}, {"ymin", 2}, {"xmax", 3}, {"ymax", 4}});
  const std::vector<std::pair<Value, std::string>> table = {
      {Value(), ""},
      {Value(false), ""},
      {Value(true), ""},
      {Value(0), ""},
      {Value(3), ""},
      {Value(0.0), ""},
      {Value(0.5), ""},
      {Value(nan), "k"},
      {Value(""), "c"},
      {Value("x"), "c"},
      {Value::bytes(""), "ck"},
      {Value::bytes("x"), "ck"},
      {Value(List{}), "ck"},
      {Value::list({1, 2, 3}), "ck"},
      {Value::list({1, 2, 3, 4}), "ck"},
      {Value::tuple({}), "c"},
      {Value::tuple({1, 2, 3, 4}), "c"},
      {Value::tuple({"cam", 2}), "c"},
      {Value::tuple({"cam", nan}), "ck"},
      {Value::set({}), "ck"},
      {Value::set({1, 2, 3, 4}), "ck"},
      {Value(Map{}), "ck"},
      {Value::map({{"xmin", 1}}), "ck"},
      {corners, "ck"},
  };
  const std::vector<std::pair<const char*, char>> fields = {
      {"confidence", 'c'}, {"category", 'k'},
      // boxes, and names of the same lengths, never checked
      {"bounding_box", '-'}, {"bbox", '-'}, {"track_id", '-'}, {"xmin", '-'}, {"confidenc3", '-'}};
  for (const auto& [value, refused_in] : table)
    for (const auto& [field, letter] : fields) {
      Map d;
      d.set("category", "person");
      d.set(field, value);
      bool refused = false;
      try {
        utils::check_detections(Value::list({Value(std::move(d))}));
      } catch (const HostError& e) {
        refused = true;
        EXPECT_EQ(std::string(e.what()).rfind(std::string("'") + field + "' of detection 0 is not ", 0), 0u) << e.what();
      }
      EXPECT_EQ(refused, refused_in.find(letter) != std::string::npos) << field << " = " << fmt::repr(value);
    }
}
