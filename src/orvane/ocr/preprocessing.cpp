#include "orvane/ocr/preprocessing.hpp"

#include <opencv2/imgproc.hpp>

#include "orvane/core/errors.hpp"

namespace orv::ocr {

Image ImagePreprocessor::preprocess(const cv::Mat& image, bool grayscale) const {
  if (image.depth() != CV_8U) type_error("image must hold uint8 pixels");
  const int ch = image.channels();
  if (ch != 1 && ch != 3 && ch != 4) value_error("image must have 1, 3 or 4 channels, got " + std::to_string(ch));
  Image out;
  if (!grayscale || ch == 1 || image.empty()) {
    out.mat = image.clone();
  } else {
    cv::cvtColor(image, out.mat, ch == 3 ? cv::COLOR_RGB2GRAY : cv::COLOR_RGBA2GRAY);
  }
  return out;
}

}  // namespace orv::ocr
