#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "orvane/colour/media.hpp"
#include "orvane/core/errors.hpp"

using namespace orv;
namespace media = orv::colour::media;

namespace {

std::string encoded(const char* ext, const cv::Mat& image, const std::vector<int>& params = {}) {
  std::vector<uchar> buf;
  if (!cv::imencode(ext, image, buf, params)) return {};
  return std::string(buf.begin(), buf.end());
}

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const HostError& e) {
    return e.kind() + ": " + e.what();
  }
  return "";
}

struct EnvGuard {
  explicit EnvGuard(const char* value) { ::setenv("ORVANE_MAX_IMAGE_PIXELS", value, 1); }
  ~EnvGuard() { ::unsetenv("ORVANE_MAX_IMAGE_PIXELS"); }
};

}  // namespace

TEST(MediaImageSize, HeaderOfEveryFormatTheDecoderReads) {
  const cv::Mat colour(230, 370, CV_8UC3, cv::Scalar(10, 200, 30));
  const cv::Mat grey(230, 370, CV_8UC1, cv::Scalar(90));
  cv::Mat real;
  colour.convertTo(real, CV_32FC3, 1 / 255.0);
  struct Case {
    const char* ext;
    const cv::Mat& image;
    std::vector<int> params;
  } cases[] = {
      {".png", colour, {}},          {".jpg", colour, {}},  {".jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
      {".bmp", colour, {}},          {".bmp", grey, {}},    {".webp", colour, {}},
      {".webp", colour, {cv::IMWRITE_WEBP_QUALITY, 101}},   {".tiff", colour, {}},
      {".ppm", colour, {}},          {".pgm", grey, {cv::IMWRITE_PXM_BINARY, 0}},
      {".pbm", grey, {}},            {".pam", colour, {}},  {".pfm", real, {}},
      {".ras", colour, {}},          {".hdr", real, {}},    {".jp2", colour, {}},
  };
  for (const Case& c : cases) {
    const std::string bytes = encoded(c.ext, c.image, c.params);
    ASSERT_FALSE(bytes.empty()) << c.ext;
    const cv::Mat back = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8U, const_cast<char*>(bytes.data())),
                                      cv::IMREAD_COLOR);
    ASSERT_EQ(back.cols, 370) << c.ext;
    const auto size = media::declared_image_size(bytes);
    ASSERT_TRUE(size) << c.ext;
    EXPECT_EQ(size->width, 370u) << c.ext;
    EXPECT_EQ(size->height, 230u) << c.ext;
    // A header cut short never declares more than the whole image (a number cut short reads
    // smaller), and nothing past its end is read (each copy is exactly as long).
    for (std::size_t n = 0; n < bytes.size() && n < 200; ++n) {
      const auto cut = media::declared_image_size(bytes.substr(0, n));
      if (cut) {
        EXPECT_LE(std::uint64_t{cut->width} * cut->height, 370u * 230u) << c.ext << " cut at " << n;
      }
    }
  }
  EXPECT_FALSE(media::declared_image_size("not an image"));
  EXPECT_FALSE(media::declared_image_size(""));
}

TEST(MediaImageSize, ImagesPastTheLimitAreRefusedBeforeDecoding) {
  std::string png = encoded(".png", cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)));
  // Declare 30000 x 30000 in the header: the decoder would make room for 2.7 GB first.
  const unsigned char side[4] = {0x00, 0x00, 0x75, 0x30};
  png.replace(16, 4, reinterpret_cast<const char*>(side), 4);
  png.replace(20, 4, reinterpret_cast<const char*>(side), 4);
  const std::string too_large =
      "ValueError: Image too large: 30000 x 30000 pixels, more than the limit of 100000000 pixels "
      "(ORVANE_MAX_IMAGE_PIXELS)";
  EXPECT_EQ(error_of([&] { media::check_image_size(png); }), too_large);
  EXPECT_EQ(error_of([&] { media::decode_image_rgb(png); }), too_large);
  const std::string small = encoded(".jpg", cv::Mat(32, 32, CV_8UC3, cv::Scalar(1, 2, 3)));
  EXPECT_EQ(media::decode_image_rgb(small).cols, 32);
  {
    EnvGuard limit("1000");
    EXPECT_EQ(error_of([&] { media::decode_image_rgb(small); }),
              "ValueError: Image too large: 32 x 32 pixels, more than the limit of 1000 pixels (ORVANE_MAX_IMAGE_PIXELS)");
  }
  for (const char* unreadable : {"", "lots", "-5", "0"}) {
    EnvGuard limit(unreadable);
    EXPECT_EQ(media::max_image_pixels(), media::kDefaultMaxImagePixels) << unreadable;
  }
}

namespace {

// A clip of two 370 x 230 frames in the container `ext` names, as OpenCV writes it; empty when this
// build cannot write it.
std::string written_clip(const char* fourcc, const char* ext) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("orv_media_clip_" + std::to_string(::getpid()) + "_" + fourcc + ext)).string();
  {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]), 10,
                           cv::Size(370, 230));
    if (!writer.isOpened()) return {};
    const cv::Mat frame(230, 370, CV_8UC3, cv::Scalar(10, 200, 30));
    writer.write(frame);
    writer.write(frame);
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace

TEST(MediaVideoSize, HeaderOfEveryContainerRead) {
  const std::pair<const char*, const char*> clips[] = {
      {"MJPG", ".avi"}, {"mp4v", ".avi"}, {"mp4v", ".mp4"}, {"mp4v", ".mov"}, {"MJPG", ".mkv"}, {"mp4v", ".mkv"}};
  int read = 0;
  for (const auto& [fourcc, ext] : clips) {
    const std::string bytes = written_clip(fourcc, ext);
    if (bytes.empty()) continue;
    ++read;
    const auto size = media::declared_video_size(bytes);
    ASSERT_TRUE(size) << fourcc << ext;
    EXPECT_EQ(size->width, 370u) << fourcc << ext;
    EXPECT_EQ(size->height, 230u) << fourcc << ext;
    // A clip cut short never declares frames larger than its own, and nothing past its end is
    // read (each copy is exactly as long).
    for (std::size_t n = 0; n < bytes.size(); n += 1 + n / 64) {
      const auto cut = media::declared_video_size(bytes.substr(0, n));
      if (cut) {
        EXPECT_LE(std::uint64_t{cut->width} * cut->height, 370u * 230u) << fourcc << ext << " cut at " << n;
      }
    }
  }
  EXPECT_GE(read, 3);  // AVI, MP4 and Matroska at least
  EXPECT_FALSE(media::declared_video_size("not a video"));
  EXPECT_FALSE(media::declared_video_size(""));
}

// A clip in a file cut to `keep` bytes after its size was taken, as a recording rotated while it is
// read: the headers are read from the file, and what is gone is an OSError, never a fault.
TEST(MediaVideoSize, AFileShorterThanItsSizeIsAnError) {
  const std::pair<const char*, const char*> clips[] = {{"MJPG", ".avi"}, {"mp4v", ".mp4"}, {"MJPG", ".mkv"}};
  for (const auto& [fourcc, ext] : clips) {
    const std::string bytes = written_clip(fourcc, ext);
    if (bytes.empty()) continue;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orv_media_cut_" + std::to_string(::getpid()) + ext)).string();
    for (const std::size_t keep : {bytes.size(), bytes.size() / 2, std::size_t{0}}) {
      { std::ofstream(path, std::ios::binary) << bytes.substr(0, keep); }
      const int fd = ::open(path.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      try {
        const auto size = media::declared_video_size(fd, bytes.size());
        EXPECT_TRUE(size && size->width == 370u && size->height == 230u) << fourcc << ext << keep;
        // Matroska declares its tracks before the frames: a clip cut in its frames reads as whole.
        EXPECT_TRUE(keep == bytes.size() || (std::string(ext) == ".mkv" && keep > 0)) << fourcc << ext << keep;
      } catch (const HostError& e) {
        EXPECT_EQ(e.kind(), "OSError") << fourcc << ext << keep;
        EXPECT_LT(keep, bytes.size()) << fourcc << ext;
      }
      ::close(fd);
    }
    std::filesystem::remove(path);
  }
}
