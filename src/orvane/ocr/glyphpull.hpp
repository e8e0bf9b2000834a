// Text reading from images: the extractor, the reader interface it drives and the
// built-in reader (Tesseract with the installed language data; nothing is downloaded).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "orvane/core/call_lock.hpp"
#include "orvane/core/value.hpp"

namespace orv::ocr {

// An image handed to a reader: the pixels, and the caller's own image object when the
// reader should see that object untouched (a host array); crops carry no host object.
struct Image {
  cv::Mat mat;     // 8-bit, 1, 3 or 4 channels
  Value host;      // the caller's object, or null
  Value keep;      // keeps the memory behind mat alive
};

// A text reader. Keyword arguments arrive as a map in the order the extractor gives them.
class TextReader : public Guarded {
 public:
  virtual ~TextReader() = default;
  // Reads: with detail 1 a list of (box, text, confidence), box four [x, y] points;
  // with detail 0 the texts; with paragraph true [box, text] pairs.
  virtual Value readtext(const Image& image, const Map& kwargs) = 0;
  // Text regions: ([x_min, x_max, y_min, y_max] rectangles, four-point regions).
  virtual Value detect(const Image& image, const Map& kwargs) = 0;
  // Reads of the given regions (or of the whole image when none is given).
  virtual Value recognize(const Image& image, const Map& kwargs) = 0;
};

// What a reader is made with.
struct ReaderSettings {
  Value lang_list;
  bool gpu = false;
  Value model_storage_directory;
  Value download_enabled = true;
  Value detector = true;
  Value recognizer = true;
  Value verbose = false;
};
using ReaderFactory = std::function<std::shared_ptr<TextReader>(const ReaderSettings&)>;

// The accelerator query: this build has no accelerator.
bool gpu_available();

// The built-in reader.
std::shared_ptr<TextReader> make_tesseract_reader(const ReaderSettings& settings);

struct ExtractArgs {
  Value bboxes;
  Value detail = 1;
  Value paragraph = false;
  Value decoder = "greedy";
  Value beam_width = 5;
  Value batch_size = 1;
  Value workers = 0;
  Value allowlist;
  Value blocklist;
  Value min_size = 10;
  Value rotation_info;
  Value contrast_ths = 0.1;
  Value adjust_contrast = 0.5;
  Value text_threshold = 0.7;
  Value low_text = 0.4;
  Value link_threshold = 0.4;
  Value canvas_size = 2560;
  Value mag_ratio = 1.0;
  Value slope_ths = 0.1;
  Value ycenter_ths = 0.5;
  Value height_ths = 0.5;
  Value width_ths = 0.5;
  Value add_margin = 0.1;
};

struct DetectArgs {
  Value min_size = 10;
  Value text_threshold = 0.7;
  Value low_text = 0.4;
  Value link_threshold = 0.4;
  Value canvas_size = 2560;
  Value mag_ratio = 1.0;
  Value slope_ths = 0.1;
  Value ycenter_ths = 0.5;
  Value height_ths = 0.5;
  Value width_ths = 0.5;
  Value add_margin = 0.1;
  Value optimal_num_chars;
};

struct RecognizeArgs {
  Value horizontal_list;
  Value free_list;
  Value decoder = "greedy";
  Value beam_width = 5;
  Value batch_size = 1;
  Value workers = 0;
  Value allowlist;
  Value blocklist;
  Value detail = 1;
  Value paragraph = false;
  Value contrast_ths = 0.1;
  Value adjust_contrast = 0.5;
};

class EasyOCRExtractor : public Guarded {
 public:
  explicit EasyOCRExtractor(Value lang = Value::list({"en", "hi", "ar"}), Value gpu = false,
                            Value model_storage_directory = Value(), Value download_enabled = true,
                            Value detector = true, Value recognizer = true, Value verbose = false,
                            ReaderFactory factory = make_tesseract_reader);

  void setup();
  Value extract(const Image& image, const ExtractArgs& args = {});
  Value detect_text_regions(const Image& image, const DetectArgs& args = {});
  Value recognize_from_regions(const Image& image, const RecognizeArgs& args = {});

  // Public settings; changing one after the reader exists does not reach the reader.
  Value lang;
  bool gpu = false;
  Value model_storage_directory;
  Value download_enabled;
  Value detector;
  Value recognizer;
  Value verbose;
  std::shared_ptr<TextReader> reader;

 private:
  ReaderFactory factory_;
};

// int() of a value as the host converts it (reals truncate toward zero).
std::int64_t host_int(const Value& v);

}  // namespace orv::ocr
