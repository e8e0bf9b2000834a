#include <gtest/gtest.h>

#include "orvane/core/errors.hpp"
#include "orvane/ocr/glyphpull.hpp"

namespace orv::ocr {
namespace {

struct CountingReader : TextReader {
  Value answer = Value(List{});
  int calls = 0;
  Value readtext(const Image&, const Map&) override {
    ++calls;
    return answer;
  }
  Value detect(const Image&, const Map&) override { return Value(); }
  Value recognize(const Image&, const Map&) override { return Value(); }
};

struct Factory {
  int made = 0;
  int fail_first = 0;
  ReaderSettings last;
  std::shared_ptr<CountingReader> reader = std::make_shared<CountingReader>();
  ReaderFactory fn() {
    return [this](const ReaderSettings& s) -> std::shared_ptr<TextReader> {
      last = s;
      if (fail_first-- > 0) runtime_error("models unavailable");
      ++made;
      return reader;
    };
  }
};

Image blank(int rows = 50, int cols = 80) { return Image{cv::Mat(rows, cols, CV_8UC3, cv::Scalar(255, 255, 255)), {}, {}}; }

TEST(EasyOCRExtractor, MakesTheReaderOnceAndRetriesAfterAFailure) {
  Factory f;
  f.fail_first = 1;
  EasyOCRExtractor ex("en", true, Value(), true, true, true, false, f.fn());
  EXPECT_FALSE(ex.gpu);  // the accelerator query decides
  EXPECT_EQ(f.made, 0);
  EXPECT_THROW(ex.extract(blank()), HostError);
  EXPECT_EQ(ex.reader, nullptr);
  ex.extract(blank());
  ex.extract(blank());
  EXPECT_EQ(f.made, 1);
  EXPECT_EQ(f.last.lang_list, Value::list({"en"}));
  EXPECT_FALSE(f.last.gpu);
}

TEST(EasyOCRExtractor, RegionFormSharesPixelsAndSkipsEmptyCrops) {
  Factory f;
  EasyOCRExtractor ex(Value::list({"en", "ar"}), false, Value(), true, true, true, false, f.fn());
  List box{Value::list({0, 0}), Value::list({2.5, 1})};
  f.reader->answer = Value::list({Value::tuple({Value(box), "AB", 0.5})});
  ExtractArgs a;
  a.bboxes = Value::list({Value::list({10.9, 20.2, 50.7, 60.1}), Value::list({10, 20, 10, 50}),
                          Value::list({100, 0, 120, 10}), Value::list({-10, -10, 80, 50})});
  Value out = ex.extract(blank(), a);
  EXPECT_EQ(f.reader->calls, 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.as_list()[0].get("bounding_box"),
            Value::list({Value::list({10, 20}), Value::list({12.5, 21})}));
  EXPECT_EQ(f.last.lang_list, Value::list({"en", "ar"}));

  a.bboxes = Value::list({Value::list({0, 0, 5, 5}), Value::list({1, 2, 3})});
  try {
    ex.extract(blank(), a);
    FAIL();
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), "ValueError");
    EXPECT_STREQ(e.what(), "not enough values to unpack (expected 4, got 3)");
  }
}

TEST(EasyOCRExtractor, HostIntConversions) {
  EXPECT_EQ(host_int(Value(-3.9)), -3);
  EXPECT_EQ(host_int(Value(" 12 ")), 12);
  EXPECT_EQ(host_int(Value(true)), 1);
  EXPECT_THROW(host_int(Value("1.5")), HostError);
  EXPECT_THROW(host_int(Value()), HostError);
}

}  // namespace
}  // namespace orv::ocr
