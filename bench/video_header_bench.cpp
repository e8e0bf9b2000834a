// Time to read the frame size a video file declares: read from the file as the library does, and
// through a mapping of the file (the earlier way) for comparison.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <opencv2/videoio.hpp>

#include "orvane/colour/media.hpp"

namespace {

namespace media = orv::colour::media;

// A clip of 300 frames of 640 x 480, written once per container.
struct Clips {
  std::string paths[2];
  ~Clips() {
    for (const auto& p : paths)
      if (!p.empty()) std::filesystem::remove(p);
  }
};

const std::string& clip(const char* fourcc, const char* ext) {
  static Clips clips;
  std::string& path = clips.paths[std::string(ext) == ".avi" ? 0 : 1];
  if (path.empty()) {
    path = (std::filesystem::temp_directory_path() / ("orv_video_bench_" + std::to_string(::getpid()) + ext)).string();
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]), 30,
                           cv::Size(640, 480));
    cv::Mat frame(480, 640, CV_8UC3);
    for (int i = 0; i < 300; ++i) {
      cv::randu(frame, 0, 256);
      writer.write(frame);
    }
  }
  return path;
}

template <bool Mapped>
void run(benchmark::State& st, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat s;
  ::fstat(fd, &s);
  const auto n = static_cast<std::size_t>(s.st_size);
  for (auto _ : st) {
    if constexpr (Mapped) {
      void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
      benchmark::DoNotOptimize(media::declared_video_size(std::string_view(static_cast<const char*>(p), n)));
      ::munmap(p, n);
    } else {
      benchmark::DoNotOptimize(media::declared_video_size(fd, n));
    }
  }
  ::close(fd);
}

void BM_MjpegAviRead(benchmark::State& st) { run<false>(st, clip("MJPG", ".avi")); }
void BM_MjpegAviMapped(benchmark::State& st) { run<true>(st, clip("MJPG", ".avi")); }
void BM_Mp4Read(benchmark::State& st) { run<false>(st, clip("mp4v", ".mp4")); }
void BM_Mp4Mapped(benchmark::State& st) { run<true>(st, clip("mp4v", ".mp4")); }

}  // namespace

BENCHMARK(BM_MjpegAviRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MjpegAviMapped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mp4Read)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mp4Mapped)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
