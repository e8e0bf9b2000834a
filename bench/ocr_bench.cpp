// Reading and cleaning one licence-plate crop, as the plate reader does per detection.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "orvane/core/log.hpp"
#include "orvane/ocr/glyphpull.hpp"
#include "orvane/ocr/textpolish.hpp"

namespace {

using namespace orv;
using namespace orv::ocr;

// Log records are built as under the host's INFO threshold, then dropped.
struct QuietSink : LogSink {
  bool enabled(const std::string&, LogLevel l) override { return l >= LogLevel::Info; }
  void write(const std::string&, LogLevel, std::string_view, bool) override {}
  void print(std::string_view) override {}
};
QuietSink quiet;

cv::Mat plate_crop(const std::string& text) {
  int base = 0;
  cv::Size ts = cv::getTextSize(text, cv::FONT_HERSHEY_DUPLEX, 1.2, 2, &base);
  cv::Mat img(ts.height + 24, ts.width + 24, CV_8UC3, cv::Scalar(235, 235, 235));
  cv::putText(img, text, {12, 12 + ts.height}, cv::FONT_HERSHEY_DUPLEX, 1.2, cv::Scalar(20, 20, 20), 2, cv::LINE_AA);
  return img;
}

// The same plate with a dark border on a vehicle body, cut as a detector's box cuts it: with a
// margin of `margin` pixels of body around the plate.
cv::Mat plate_on_body(const std::string& text, int margin) {
  cv::Mat plate = plate_crop(text);
  cv::rectangle(plate, {0, 0}, {plate.cols - 1, plate.rows - 1}, cv::Scalar(20, 20, 20), 4);
  cv::Mat img(plate.rows + 2 * margin, plate.cols + 2 * margin, CV_8UC3, cv::Scalar(170, 35, 40));
  plate.copyTo(img(cv::Rect(margin, margin, plate.cols, plate.rows)));
  return img;
}

void read_and_clean(benchmark::State& state, Value langs, int margin = -1) {
  set_log_sink(&quiet);
  EasyOCRExtractor ex(langs);
  ex.setup();
  TextPostprocessor tp;
  Image crop{margin < 0 ? plate_crop("ABC1234") : plate_on_body("ABC1234", margin), {}, {}};
  ExtractArgs args;
  args.paragraph = false;
  std::size_t valid = 0;
  for (auto _ : state) {
    Value reads = ex.extract(crop, args);
    List texts, confs;
    for (const Value& r : reads.as_list()) {
      texts.push_back(r.get("text"));
      confs.push_back(r.get("confidence"));
    }
    auto out = tp.postprocess(texts, confs, std::string("license_plate"), 0.3, true, std::string("us"));
    for (auto& e : out) valid += e.valid;
  }
  state.counters["valid_per_read"] = static_cast<double>(valid) / static_cast<double>(state.iterations());
  set_log_sink(nullptr);
}

void BM_ReadAndCleanPlate_en(benchmark::State& s) { read_and_clean(s, "en"); }
// The same read with the CPU time of every thread of the process counted (a reader's thread team
// included) and the wall time as the time per read.
void BM_ReadAndCleanPlate_en_AllThreads(benchmark::State& s) { read_and_clean(s, "en"); }
void BM_ReadAndCleanPlate_en_ar(benchmark::State& s) { read_and_clean(s, Value::list({"en", "ar"})); }
void BM_ReadAndCleanPlate_en_hi_ar(benchmark::State& s) { read_and_clean(s, Value::list({"en", "hi", "ar"})); }

void BM_ReadAndCleanPlateWithMargin_en_ar(benchmark::State& s) {
  read_and_clean(s, Value::list({"en", "ar"}), static_cast<int>(s.range(0)));
}

void BM_CleanPlateTexts(benchmark::State& state) {
  set_log_sink(&quiet);
  TextPostprocessor tp;
  const List texts{" KAO 1MN9876 ", "MH-12-CN-1234", "ABC1234", "CHOOKEN", "12O45", "noise!!"};
  const List confs{0.9, 0.8, 0.95, 0.7, 0.6, 0.1};
  for (auto _ : state) {
    auto out = tp.postprocess(texts, confs, std::string("license_plate"), 0.3);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
  set_log_sink(nullptr);
}

void BM_MakeReader(benchmark::State& state) {
  for (auto _ : state) {
    EasyOCRExtractor ex(Value::list({"en", "ar"}));
    ex.setup();
  }
}

BENCHMARK(BM_ReadAndCleanPlate_en)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndCleanPlate_en_AllThreads)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndCleanPlate_en_ar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndCleanPlate_en_hi_ar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndCleanPlateWithMargin_en_ar)->Arg(2)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanPlateTexts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeReader)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
