// Time of one licence-plate call: a 640 x 360 still image with two plates, and a ten-frame
// MJPG clip, read by a fixed stand-in reader (the pipeline's own cost) or the built-in engine;
// and the plate bookkeeping of one frame on a long stream.
// The use case writes its clock lines to standard output: run with --benchmark_out=<file>.
//
// BM_PlateTextsGrowingCars/N: the plate bookkeeping of the frames of a stream that has seen N cars,
// two in view at a time, each on a track of its own and read ten times with one misread; every
// 20th car's plate is held in the plate of the car before it. BM_PlateTextsGrowingTwinCars/N: the
// same with plates of glyph twin letters, the misread another form of them. The measured frames bring as many
// cars again (200 at least), so that the growth of the containers weighs alike on every row.
// Instructions a frame: run one row under callgrind, which counts the measured frames only,
//   valgrind --tool=callgrind --instr-atstart=no build/bench/tagreader_bench
//     --benchmark_filter=BM_PlateTextsGrowingCars/4000
// and divide its total by the row's "frames" counter.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "orvane/core/hostfmt_detail.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/tracker/box_reader.hpp"
#include "orvane/usecases/tagreader.hpp"

namespace {

using orv::Value;

class FixedReader final : public orv::ocr::TextReader {
 public:
  Value readtext(const orv::ocr::Image&, const orv::Map&) override {
    return Value::list({Value::tuple({Value::list({Value::list({0, 0}), Value::list({1, 0}), Value::list({1, 1}),
                                                   Value::list({0, 1})}),
                                      Value("123456"), Value(0.9)})});
  }
  Value detect(const orv::ocr::Image&, const orv::Map&) override { return Value(orv::List{}); }
  Value recognize(const orv::ocr::Image&, const orv::Map&) override { return Value(orv::List{}); }
};

cv::Mat scene() {
  cv::Mat img(360, 640, CV_8UC3, cv::Scalar(80, 80, 80));
  const std::pair<cv::Rect, const char*> plates[] = {{cv::Rect(40, 40, 241, 81), "123456"},
                                                     {cv::Rect(320, 200, 241, 81), "7890"}};
  for (const auto& [r, text] : plates) {
    img(r).setTo(cv::Scalar(245, 245, 245));
    cv::putText(img, text, cv::Point(r.x + 30, r.y + 61), cv::FONT_HERSHEY_SIMPLEX, 1.6, cv::Scalar(0, 0, 0), 3);
  }
  return img;
}

Value detections() {
  auto det = [](int x, int y) {
    return Value::map({{"category", 0},
                       {"confidence", 0.9},
                       {"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + 241}, {"ymax", y + 81}})}});
  };
  return Value::list({det(40, 40), det(320, 200)});
}

Value png_bytes() {
  std::vector<uchar> buf;
  cv::imencode(".png", scene(), buf);
  return Value::bytes(std::string(buf.begin(), buf.end()));
}

Value clip_bytes() {
  std::string path = (std::filesystem::temp_directory_path() / "orvane_tagreader_bench_XXXXXX.avi").string();
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) throw std::runtime_error("could not make a temporary file for the clip");
  ::close(fd);
  cv::VideoWriter w(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(640, 360));
  const cv::Mat img = scene();
  for (int i = 0; i < 10; ++i) w.write(img);
  w.release();
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return Value::bytes(data);
}

void run(benchmark::State& st, const Value& media, bool fixed_reader) {
  auto uc = std::make_shared<orv::usecases::LicensePlateMonitorUseCase>();
  uc->ocr_extractor = std::make_shared<orv::ocr::EasyOCRExtractor>(Value::list({"en"}));
  if (fixed_reader) uc->ocr_extractor->reader = std::make_shared<FixedReader>();
  const Value config(orv::ConfigRecord::make("LicensePlateMonitorConfig", orv::Map{}));
  const Value dets = detections();
  for (auto _ : st) benchmark::DoNotOptimize(uc->process_media(dets, config, media, Value(), Value()));
}

void BM_PlateImageFixedReader(benchmark::State& st) { run(st, png_bytes(), true); }
void BM_PlateImageTextEngine(benchmark::State& st) { run(st, png_bytes(), false); }
void BM_PlateClip10FixedReader(benchmark::State& st) { run(st, clip_bytes(), true); }

// Plate bookkeeping of one frame on a stream that has seen range(0) cars, each on a track of
// its own and read ten times with one misread: the frame's texts onto the tracks and the count.
void BM_PlateTextsLongStream(benchmark::State& st) {
  orv::usecases::LicensePlateMonitorUseCase uc;
  auto frame = [](std::int64_t track, const std::string& text) {
    return Value::list({Value::map({{"track_id", Value(track)}, {"plate_text", Value(text)}})});
  };
  const std::int64_t cars = st.range(0);
  for (std::int64_t car = 0; car < cars; ++car) {
    const std::string plate = "CAR" + std::to_string(100000 + car);
    for (int i = 0; i < 10; ++i) uc.update_plate_texts(frame(car, i == 4 ? plate.substr(0, 5) + "8" : plate));
  }
  const Value last = frame(cars - 1, "CAR" + std::to_string(100000 + cars - 1));
  for (auto _ : st) {
    uc.update_plate_texts(last);
    benchmark::DoNotOptimize(uc.get_total_plate_counts());
  }
}

// Frame f of the growing stream: car k is in view on frames 5k to 5k + 9. With `twins`, the plates
// hold glyph twin letters, and the misread is the plate with its first letter read as its digit.
Value growing_frame(std::int64_t f, bool twins = false) {
  auto plate = [twins](std::int64_t car) {
    const std::string text = (twins ? "SOB" : "CAR") + std::to_string(100000 + car);
    return car % 20 == 19 ? text.substr(1) : text;  // held in the plate of the car before
  };
  auto misread = [twins](std::string text) {
    if (twins) {
      text[0] = '5';
    } else {
      text.resize(5);
      text += '8';
    }
    return text;
  };
  orv::List reads;
  for (std::int64_t car = std::max<std::int64_t>(f / 5 - 1, 0); car <= f / 5; ++car) {
    const std::int64_t i = f - 5 * car;
    if (i < 0 || i >= 10) continue;
    const std::string text = plate(car);
    reads.push_back(Value::map({{"track_id", Value(car + 1)},
                                {"plate_text", Value(i == 4 ? misread(text) : text)}}));
  }
  return Value(std::move(reads));
}

// The heap in use: small blocks and the large ones mapped on their own.
std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void growing_cars(benchmark::State& st, bool twins) {
  const std::size_t held = heap_in_use();
  orv::usecases::LicensePlateMonitorUseCase uc;
  const std::int64_t start = 5 * st.range(0);
  for (std::int64_t f = 0; f < start; ++f) uc.update_plate_texts(growing_frame(f, twins));
  // The heap the stream's plates hold, a car seen.
  st.counters["bytes_a_car"] = static_cast<double>(heap_in_use() - held) / static_cast<double>(st.range(0));
  std::vector<Value> frames;
  for (std::int64_t f = start; f < start + 5 * std::max<std::int64_t>(st.range(0), 200); ++f)
    frames.push_back(growing_frame(f, twins));
  for (auto _ : st) {
    CALLGRIND_START_INSTRUMENTATION;
    for (const Value& frame : frames) {
      uc.update_plate_texts(frame);
      benchmark::DoNotOptimize(uc.get_total_plate_counts());
    }
    CALLGRIND_STOP_INSTRUMENTATION;
  }
  const auto n = static_cast<double>(frames.size());
  st.counters["frames"] = n;
  st.counters["per_frame"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlateTextsGrowingCars(benchmark::State& st) { growing_cars(st, false); }
// The same stream, its plates read in two forms of their glyph twins.
void BM_PlateTextsGrowingTwinCars(benchmark::State& st) { growing_cars(st, true); }

// The next number of a xorshift stream.
std::uint64_t draw(std::uint64_t& x) {
  x ^= x << 13, x ^= x >> 7, x ^= x << 17;
  return x;
}
// Seven characters of `alphabet`, drawn from `x`.
std::string random_text(std::uint64_t& x, std::string_view alphabet) {
  std::string text;
  for (int k = 0; k < 7; ++k) text.push_back(alphabet[draw(x) % alphabet.size()]);
  return text;
}
constexpr std::string_view kPlateChars = "ABCDEFGHJKLMNPRSTUVWXYZ0123456789";

// Plate readings of `plates` tracks on one frame, each text `length` characters made from `seed`.
Value many_plates(std::int64_t plates, std::uint64_t seed, std::int64_t first_track = 1) {
  orv::List reads;
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::int64_t i = 0; i < plates; ++i) {
    const std::string text = random_text(x, kPlateChars);
    reads.push_back(Value::map({{"track_id", Value(first_track + i)}, {"plate_text", Value(text)}}));
  }
  return Value(std::move(reads));
}

// A frame of n tracks, track i + 1 (times `step`) reading `prefix` and i in five digits.
orv::List numbered_plates(std::int64_t n, const char* prefix, std::int64_t step = 1) {
  orv::List reads;
  for (std::int64_t i = 0; i < n; ++i) {
    char plate[16];
    std::snprintf(plate, sizeof plate, "%s%05d", prefix, static_cast<int>(i % 100000));
    reads.push_back(Value::map({{"track_id", Value((i + 1) * step)}, {"plate_text", Value(std::string(plate))}}));
  }
  return reads;
}

// Each iteration a fresh use case: the frames `before`, untimed, then the frames `timed`, timed
// (and counted under callgrind). "cars": the cars it counted.
void on_fresh_use_case(benchmark::State& st, const std::vector<const Value*>& before,
                       const std::vector<const Value*>& timed) {
  for (auto _ : st) {
    st.PauseTiming();
    auto uc = std::make_unique<orv::usecases::LicensePlateMonitorUseCase>();
    for (const Value* f : before) uc->update_plate_texts(*f);
    st.ResumeTiming();
    CALLGRIND_START_INSTRUMENTATION;
    for (const Value* f : timed) uc->update_plate_texts(*f);
    CALLGRIND_STOP_INSTRUMENTATION;
    st.PauseTiming();
    st.counters["cars"] = static_cast<double>(uc->plates.total());
    uc.reset();
    st.ResumeTiming();
  }
}

// The first frames of a stream, range(0) cars on each, every car new: a frame's cost as the cars
// on it grow (the first of five frames of fresh tracks and plates each). Under callgrind, divide a
// row's total by its iterations: the rows run as many as the time they take allows.
void BM_PlateFrameOfNewCars(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  std::vector<Value> frames;
  for (std::int64_t f = 0; f < 5; ++f) frames.push_back(many_plates(n, static_cast<std::uint64_t>(f) + 1, f * n + 1));
  on_fresh_use_case(st, {}, {&frames[0], &frames[1], &frames[2], &frames[3], &frames[4]});
  st.counters["per_frame"] = benchmark::Counter(5, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// range(0) plates of digits with twins (8, 5, 0) in view 60 frames, then read once in their twin
// letter form (B, S, O): the cost of that frame, where each plate's forms begin their count.
void BM_PlateFrameOfTwinForms(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  orv::List plain, twin;
  for (std::int64_t i = 0; i < n; ++i) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "7%03d850", static_cast<int>(i % 1000));
    std::string text(digits);
    plain.push_back(Value::map({{"track_id", Value(i)}, {"plate_text", Value(text)}}));
    for (char& c : text) c = c == '8' ? 'B' : c == '5' ? 'S' : c == '0' ? 'O' : c;
    twin.push_back(Value::map({{"track_id", Value(i)}, {"plate_text", Value(text)}}));
  }
  const Value plain_frame(std::move(plain)), twin_frame(std::move(twin));
  on_fresh_use_case(st, std::vector<const Value*>(60, &plain_frame), {&twin_frame});
}

// range(0) cars read on tracks of their own, then read once each, near their plates, on sightings
// the tracker does not confirm (they wait), which are gone on the next frame; that frame brings
// range(0) new plates on new tracks. range(1) 0: the same frames without the sightings. The cost
// of the last frame.
void BM_PlateFrameAfterWaitsWent(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  const bool waits = st.range(1) != 0;
  auto text_of = [](std::uint64_t x) { return random_text(x, "ACDEFGHJKLMNPRTUVWXYZ234679"); };
  std::vector<orv::usecases::PlateRead> cars, near, fresh;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::string plate = text_of(0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(i + 1));
    cars.push_back({Value(i + 1), plate, 0});
    std::string misread = plate;
    misread[3] = misread[3] == 'A' ? 'C' : 'A';
    near.push_back({Value(), misread, i + 1});
    fresh.push_back({Value(n + i + 1), text_of(0xD1B54A32D192ED03ull * static_cast<std::uint64_t>(i + 1)), 0});
  }
  for (auto _ : st) {
    st.PauseTiming();
    orv::usecases::PlateCounter counter;
    counter.read(cars);
    counter.read(waits ? near : std::vector<orv::usecases::PlateRead>());
    st.ResumeTiming();
    CALLGRIND_START_INSTRUMENTATION;
    counter.read(fresh);
    CALLGRIND_STOP_INSTRUMENTATION;
  }
}

// A frame of n tracks each reading its plate, and one of the same tracks each reading a far text.
std::pair<Value, Value> plates_and_far_misreads(std::int64_t n) {
  orv::List misreads;
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::string far = random_text(x, "KMNPRTUVWXY");  // letters the plates never have: far from every plate
    misreads.push_back(Value::map({{"track_id", Value(i + 1)}, {"plate_text", Value(far)}}));
  }
  return {Value(numbered_plates(n, "CA")), Value(std::move(misreads))};
}

// range(0) firm cars on tracks of their own (each plate read 12 times), then each track reading a
// far misread twice and the plate again, over and over: a frame's cost over three such rounds,
// after three. Under callgrind, divide a row's total by its "frames" counter.
void BM_PlateFrameOfFarMisreads(benchmark::State& st) {
  const auto frames = plates_and_far_misreads(st.range(0));
  const Value &plate_frame = frames.first, &misread_frame = frames.second;
  orv::usecases::LicensePlateMonitorUseCase uc;
  auto round = [&] {
    uc.update_plate_texts(misread_frame);
    uc.update_plate_texts(misread_frame);
    uc.update_plate_texts(plate_frame);
  };
  for (int f = 0; f < 12; ++f) uc.update_plate_texts(plate_frame);
  for (int r = 0; r < 3; ++r) round();
  for (auto _ : st) {
    CALLGRIND_START_INSTRUMENTATION;
    for (int r = 0; r < 3; ++r) round();
    CALLGRIND_STOP_INSTRUMENTATION;
  }
  st.counters["frames"] = static_cast<double>(9 * st.iterations());
  st.counters["per_frame"] = benchmark::Counter(9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  st.counters["cars"] = static_cast<double>(uc.plates.total());
}

// range(0) new cars on tracks of their own, each read once as its plate, then twice as a far
// text: each track weighs listing its car as that text on the last frame. Under callgrind, divide
// a row's total by its "frames" counter.
void BM_PlateFrameOfFirstMisreads(benchmark::State& st) {
  const auto frames = plates_and_far_misreads(st.range(0));
  const Value &plate_frame = frames.first, &misread_frame = frames.second;
  on_fresh_use_case(st, {}, {&plate_frame, &misread_frame, &misread_frame});
  st.counters["frames"] = static_cast<double>(3 * st.iterations());
  st.counters["per_frame"] = benchmark::Counter(3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A frame of range(0) tracks reading their plates, after two such frames, the tracks' ids 1, 2,
// ... (range(1) 0) or the multiples of the bucket count a table of as many integers has (1): ids a
// caller may give that an identity hash puts in one bucket. Under callgrind, divide a row's total
// by its iterations.
void BM_PlateFrameOfTrackIds(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  std::unordered_map<std::int64_t, int> table;
  for (std::int64_t i = 0; i < n; ++i) table.emplace(i, 0);
  const auto step = st.range(1) != 0 ? static_cast<std::int64_t>(table.bucket_count()) : 1;
  const Value frame(numbered_plates(n, "CA", step));
  on_fresh_use_case(st, {&frame, &frame}, {&frame});
}

// range(0) tracks read on every frame, each as a text never read before (a reader giving noise):
// a frame's cost after 30 such frames.
void BM_PlateReadsNeverRepeating(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  orv::usecases::LicensePlateMonitorUseCase uc;
  std::uint64_t seed = 1;
  for (int f = 0; f < 30; ++f) uc.update_plate_texts(many_plates(n, seed++));
  std::vector<Value> frames;
  for (int f = 0; f < 20; ++f) frames.push_back(many_plates(n, seed++));
  std::size_t at = 0;
  for (auto _ : st) {
    CALLGRIND_START_INSTRUMENTATION;
    uc.update_plate_texts(frames[at++ % frames.size()]);
    CALLGRIND_STOP_INSTRUMENTATION;
  }
}


// One frame of range(0) plates of a fleet, one edit apart from their neighbours (7A00000, 7A00001,
// ...), each on a track of its own: different texts on one frame are different cars, so the frame
// costs linear in its plates. Under callgrind, divide a row's total by its iterations.
void BM_PlateFrameOfNearPlates(benchmark::State& st) {
  const Value frame(numbered_plates(st.range(0), "7A"));
  on_fresh_use_case(st, {}, {&frame});
}

// A frame of one text on range(0) tracks (a plate seen as many boxes), after a frame like it: the
// frame's boxes of one plate found linear in their number.
void BM_PlateFrameOfOneText(benchmark::State& st) {
  orv::List reads;
  for (std::int64_t i = 0; i < st.range(0); ++i)
    reads.push_back(Value::map({{"track_id", Value(i + 1)}, {"plate_text", Value(std::string("ABC1234"))}}));
  const Value frame(std::move(reads));
  on_fresh_use_case(st, {&frame}, {&frame});
}

std::string utf8(std::uint32_t cp) {
  std::string out;
  orv::fmt::detail::append_utf8(out, cp);
  return out;
}

// Texts of seven code points (six past the first plane, then a letter). Colliding: chosen against
// an unkeyed polynomial hash of the code points in base 2^40 + 435, the one the key index once
// had. Text i adds t_j (x - 435)^2 x^j to the polynomial of a base text for t_0..t_4, the digits
// of i in base 5: the hash of the text as a whole is the same for all, yet any two differ in
// three code points or more (far apart). Random: code points of the same ranges, drawn.
std::vector<std::string> far_texts(std::size_t count, bool colliding) {
  std::vector<std::string> out;
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < count; ++i) {
    // add[k]: what the code point k places from the last gains (k = 0 the last).
    std::int64_t add[7] = {};
    if (colliding) {
      std::size_t digits = i;
      for (int j = 0; j < 5; ++j, digits /= 5) {
        const auto t = static_cast<std::int64_t>(digits % 5);
        add[j] += 189225 * t, add[j + 1] -= 870 * t, add[j + 2] += t;
      }
    } else {
      for (int k = 0; k < 7; ++k) {
        draw(x);
        add[k] = k < 5 ? static_cast<std::int64_t>(x % 760384) - 3480 : k == 5 ? -static_cast<std::int64_t>(x % 3485) : static_cast<std::int64_t>(x % 5);
      }
    }
    std::string text;
    for (int k = 6; k >= 0; --k) text += utf8(static_cast<std::uint32_t>((k == 6 ? 'A' : 0x10000 + 3480) + add[k]));
    out.push_back(std::move(text));
  }
  return out;
}

// Frames of range(0) new boxes, each gone on the next frame, on the tracker's handles fed to the
// counter directly: two sets of handles take turns, each held without its box on the frames
// between (a box where one was two frames before continues its handle), each box reading a text
// never read before. Every read is one after a gap on its track, far from the track's car. A
// frame's cost over four frames after range(1) (10: a young stream; 70: past the reach, the index
// of recent cars full). Under callgrind, divide a row's total by its "frames" counter.
void BM_PlateReadsAfterGaps(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  const auto before = static_cast<std::size_t>(st.range(1));
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  auto text = [&x] { return random_text(x, kPlateChars); };
  constexpr std::size_t kTimed = 4;
  std::vector<std::vector<orv::usecases::PlateRead>> frames(before + kTimed);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const std::int64_t boxed = static_cast<std::int64_t>(f % 2) * n, held = n - boxed;
    for (std::int64_t i = 0; i < n; ++i) frames[f].push_back({Value(), text(), 1 + boxed + i});
    for (std::int64_t i = 0; i < n; ++i) frames[f].push_back({Value(), std::string(), 1 + held + i, false});
  }
  for (auto _ : st) {
    st.PauseTiming();
    auto counter = std::make_unique<orv::usecases::PlateCounter>();
    for (std::size_t f = 0; f < before; ++f) counter->read(frames[f]);
    st.ResumeTiming();
    CALLGRIND_START_INSTRUMENTATION;
    for (std::size_t f = before; f < frames.size(); ++f) counter->read(frames[f]);
    CALLGRIND_STOP_INSTRUMENTATION;
    st.PauseTiming();
    st.counters["cars"] = static_cast<double>(counter->total());
    counter.reset();
    st.ResumeTiming();
  }
  st.counters["frames"] = static_cast<double>(kTimed * st.iterations());
}

// A frame of 100 new texts on tracks of their own after 3,000 cars read once each on tracks of
// their own, 100 a frame (all within the tracker's reach): random texts, or texts chosen to
// collide in an unkeyed key hash (range(0) 1). Under callgrind, divide a row's total by its
// iterations.
void BM_PlateFrameAfterCars(benchmark::State& st) {
  const bool colliding = st.range(0) != 0;
  const std::vector<std::string> texts = far_texts(3100, colliding);
  std::vector<Value> frames;
  for (std::size_t f = 0; f < 31; ++f) {
    orv::List reads;
    for (std::size_t i = 100 * f; i < 100 * (f + 1); ++i)
      reads.push_back(Value::map({{"track_id", Value(static_cast<std::int64_t>(i + 1))}, {"plate_text", Value(texts[i])}}));
    frames.emplace_back(std::move(reads));
  }
  std::vector<const Value*> before;
  for (std::size_t f = 0; f < 30; ++f) before.push_back(&frames[f]);
  on_fresh_use_case(st, before, {&frames[30]});
}

// A read of a handle held without its box, so marked where a read says so (the same bench source
// builds against earlier builds of the library, for comparing them in one run).
template <class Read>
auto unboxed(Read& r, int) -> decltype(r.boxed = false, void()) {
  r.boxed = false;
}
template <class Read>
void unboxed(Read&, long) {}

// Frames of boxes through the tracker, the handles and the counter: kWarm frames, then kTimed
// frames timed (and counted under callgrind). boxes(f) gives frame f's boxes (x0, y0, x1, y1), each
// reading a text of its own.
template <class Boxes>
void glue_frames(benchmark::State& st, Boxes&& boxes) {
  constexpr int kWarm = 6, kTimed = 4;
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  std::vector<std::vector<orv::tracker::DetectionInput>> frames;
  std::vector<std::vector<std::string>> texts;
  for (int f = 0; f < kWarm + kTimed; ++f) {
    auto& dets = frames.emplace_back();
    auto& t = texts.emplace_back();
    for (const auto& [x0, y0, x1, y1] : boxes(f)) {
      orv::tracker::DetectionInput d{{}, 0.9, true};
      orv::tracker::make_box(x0, y0, x1, y1, d.box);
      dets.push_back(d);
      t.push_back(random_text(x, "ACDEFGHJKLMNPRTUVWXYZ234679"));
    }
  }
  std::int64_t counted = 0;
  for (auto _ : st) {
    st.PauseTiming();
    orv::tracker::AdvancedTracker tracker;
    orv::usecases::SightingHandles handles;
    orv::usecases::PlateCounter counter{
        orv::usecases::PlateCounterSettings::with_reach(orv::tracker::TrackerConfig{}.track_buffer)};
    std::vector<std::int64_t> sightings;
    std::vector<orv::usecases::PlateRead> reads;
    // The tracker's first frame confirms its boxes at once: a frame of none first.
    tracker.update_ids(std::vector<orv::tracker::DetectionInput>());
    auto frame = [&](int f) {
      const auto& dets = frames[static_cast<std::size_t>(f)];
      const std::size_t n = dets.size();
      const std::vector<std::int64_t>& ids = tracker.update_ids(dets);
      handles.step(tracker, n, sightings);
      reads.clear();
      for (std::size_t k = 0; k < n; ++k)
        reads.push_back({ids[k] != 0 ? Value(ids[k]) : Value(), texts[static_cast<std::size_t>(f)][k], sightings[k]});
      for (std::size_t k = n; k < sightings.size(); ++k)
        unboxed(reads.emplace_back(Value(), std::string(), sightings[k]), 0);
      counter.read(reads);
    };
    for (int f = 0; f < kWarm; ++f) frame(f);
    st.ResumeTiming();
    CALLGRIND_START_INSTRUMENTATION;
    for (int f = kWarm; f < kWarm + kTimed; ++f) frame(f);
    CALLGRIND_STOP_INSTRUMENTATION;
    counted = counter.total();
  }
  st.counters["frames"] = static_cast<double>(kTimed * st.iterations());
  st.counters["cars"] = static_cast<double>(counted);
}

using Box = std::array<double, 4>;

// Box i of frame f of range(0) boxes, in the layout range(1), its larger side side(i) and a third as
// tall: a lattice three 60-wide boxes apart, each frame's far from the others' unless it is beside
// (or on) an earlier frame's.
template <class Side>
void glue_lattice(benchmark::State& st, Side&& side) {
  const std::int64_t n = st.range(0);
  const int where = static_cast<int>(st.range(1));
  glue_frames(st, [&](int f) {
    std::vector<Box> out;
    const int lattice = where == 0 ? f : where == 1 ? 0 : f % 2;
    for (std::int64_t i = 0; i < n; ++i) {
      double cx = 300.0 * static_cast<double>(i % 200) + 1e6 * lattice, cy = 100.0 * static_cast<double>(i / 200);
      if (where == 1) cx += 64.0 * f;
      const double w = side(i), h = w / 3;
      out.push_back({cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2});
    }
    return out;
  });
}

// Frames of range(0) new boxes each, every box gone on the next frame, through the tracker, the
// handles of its tracks and the plate counter (what a call does with its boxes once they are read):
// each box reads a text of its own. range(1): 0, boxes never where one was; 1, boxes beside the
// frame before's (a box's width on); 2, boxes where the ones two frames before were (a box seen
// every other frame). Under callgrind, divide a row's total by its "frames" counter; a row's extra
// over its range(1) 0 row is what ties cost. Instructions a frame, never / beside / two frames
// before (this source built against each library, one run):
//   boxes     this build                 2b2a7ef                 249be8a                 f896391                 1cb631f
//   1,000     21.1M / 19.8M / 19.6M      22.1M / 20.2M / 20.2M   22.1M / 25.3M / 25.3M   188M / 188M / 128M      315M / 162M / 182M
//   3,000     54.7M / 58.5M / 57.8M      58.1M / 60.1M / 59.9M   58.1M / 76.2M / 75.9M   1.58G / 1.58G / 1.10G   2.68G / 1.34G / 1.50G
//   10,000    167M / 212M / 209M         180M / 218M / 217M      180M / 281M / 280M      17.1G / 17.1G / 12.0G   29.3G / 14.4G / 16.2G
// At 10,000 the handles' own part is 18.6M / 19.0M / 16.6M (31.7M / 25.4M / 24.6M at 2b2a7ef), the
// tracker's 10M; the rest is the counter's (134M / 179M / 179M).
void BM_PlateGlueFrames(benchmark::State& st) {
  glue_lattice(st, [](std::int64_t) { return 60.0; });
}

// As BM_PlateGlueFrames, box i's larger side 20 x 2^(i % range(2)) px: boxes of range(2) sizes
// (4: 20-160 px, 8: 20-2,560 px) among each other. Instructions a frame, never / beside / two
// frames before:
//   boxes, sizes   this build                 2b2a7ef                 51d8f88
//   1,000, 4       21.2M / 18.6M / 20.0M      22.3M / 19.0M / 20.6M   21.4M / 19.5M / 20.7M
//   10,000, 4      168M / 193M / 212M         181M / 199M / 220M      169M / 203M / 221M
//   1,000, 8       21.4M / 17.1M / 21.9M      22.1M / 17.1M / 38.5M   21.6M / 17.5M / 29.4M
//   10,000, 8      171M / 203M / 257M         185M / 208M / 1.00G     174M / 209M / 454M
void BM_PlateGlueFramesOfSizes(benchmark::State& st) {
  const std::int64_t sizes = st.range(2);
  glue_lattice(st, [sizes](std::int64_t i) { return 20.0 * static_cast<double>(1 << (i % sizes)); });
}

// Frames of range(0) new boxes of 70 x 22 each (a lattice three boxes apart, each frame's below the
// frame before's), every box gone on the next frame and held, and range(1) boxes 100,000 px square,
// each frame at new places away from the others: a frame's cost with the few huge boxes within a
// share of its cost without them. Under callgrind, divide a row's total by its "frames" counter.
// Instructions a frame, without / with one huge box:
//   boxes     this build         2b2a7ef
//   1,000     21.1M / 21.5M      21.1M / 331M
//   10,000    167M / 172M        168M / 31.1G
// At 2b2a7ef the huge box put every place in one row, within reach of every lookup: at 10,000 the
// handles' part was 30.9G (22.3G continuing held boxes, 5.4G holding dropped ones, 3.2G motion).
void BM_PlateGlueFramesHugeBoxes(benchmark::State& st) {
  const std::int64_t n = st.range(0), huge = st.range(1);
  const std::int64_t rows = (n + 199) / 200;
  glue_frames(st, [&](int f) {
    std::vector<Box> out;
    const double top = 66.0 * static_cast<double>((rows + 1) * f);
    for (std::int64_t i = 0; i < n; ++i) {
      const double cx = 210.0 * static_cast<double>(i % 200), cy = top + 66.0 * static_cast<double>(i / 200);
      out.push_back({cx - 35, cy - 11, cx + 35, cy + 11});
    }
    for (std::int64_t k = 0; k < huge; ++k) {
      const double cx = -1e5 - 2e5 * static_cast<double>(k), cy = 2e5 * static_cast<double>(f);
      out.push_back({cx - 5e4, cy - 5e4, cx + 5e4, cy + 5e4});
    }
    return out;
  });
}

}  // namespace

BENCHMARK(BM_PlateGlueFrames)->ArgNames({"boxes", "where"})->ArgsProduct({{1000, 3000, 10000}, {0, 1, 2}})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateGlueFramesOfSizes)->ArgNames({"boxes", "where", "sizes"})->ArgsProduct({{1000, 10000}, {0, 1, 2}, {4, 8}})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateGlueFramesHugeBoxes)->ArgNames({"boxes", "huge"})->ArgsProduct({{1000, 10000}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateFrameOfNewCars)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateFrameOfNearPlates)->Arg(100)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateFrameOfOneText)->Arg(100)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateFrameAfterCars)->ArgName("colliding")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateFrameOfTwinForms)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateFrameAfterWaitsWent)->ArgNames({"cars", "waits"})->ArgsProduct({{1000, 4000, 16000}, {0, 1}})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateFrameOfFarMisreads)->Arg(100)->Arg(1000)->Arg(4000)->Arg(16000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateFrameOfFirstMisreads)->Arg(1000)->Arg(4000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateFrameOfTrackIds)->ArgNames({"tracks", "spread"})->Args({4000, 0})->Args({4000, 1})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateReadsNeverRepeating)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlateReadsAfterGaps)->ArgNames({"boxes", "before"})->Args({1000, 10})->Args({3000, 10})->Args({10000, 10})->Args({1000, 70})->Args({3000, 70})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateTextsGrowingCars)->Arg(10)->Arg(100)->Arg(1000)->Arg(4000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateTextsGrowingTwinCars)->Arg(100)->Arg(4000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateTextsLongStream)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlateImageFixedReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateImageTextEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateClip10FixedReader)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
