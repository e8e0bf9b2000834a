// Time to name the dominant colours of one 128 x 128 crop.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "orvane/colour/huegrid.hpp"
#include "orvane/colour/tintkit.hpp"

namespace {

// Two colour regions with sensor-like noise.
cv::Mat two_tone_crop() {
  cv::Mat crop(128, 128, CV_8UC3);
  crop(cv::Rect(0, 0, 80, 128)).setTo(cv::Scalar(180, 30, 40));
  crop(cv::Rect(80, 0, 48, 128)).setTo(cv::Scalar(40, 60, 170));
  cv::Mat noise(128, 128, CV_8UC3);
  cv::theRNG().state = 1234;
  cv::randu(noise, 0, 16);
  crop += noise;
  return crop;
}

cv::Mat noise_crop() {
  cv::Mat crop(128, 128, CV_8UC3);
  cv::theRNG().state = 99;
  cv::randu(crop, 0, 256);
  return crop;
}

void BM_TintkitTwoTone(benchmark::State& st) {
  const cv::Mat crop = two_tone_crop();
  for (auto _ : st) benchmark::DoNotOptimize(orv::colour::tintkit::extract_major_colors(crop, 3));
}
void BM_TintkitNoise(benchmark::State& st) {
  const cv::Mat crop = noise_crop();
  for (auto _ : st) benchmark::DoNotOptimize(orv::colour::tintkit::extract_major_colors(crop, 3));
}
void BM_HuegridTwoTone(benchmark::State& st) {
  const cv::Mat crop = two_tone_crop();
  for (auto _ : st) benchmark::DoNotOptimize(orv::colour::huegrid::extract_major_colors(crop, 3));
}
void BM_HuegridNoise(benchmark::State& st) {
  const cv::Mat crop = noise_crop();
  for (auto _ : st) benchmark::DoNotOptimize(orv::colour::huegrid::extract_major_colors(crop, 3));
}

BENCHMARK(BM_TintkitTwoTone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TintkitNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HuegridTwoTone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HuegridNoise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
