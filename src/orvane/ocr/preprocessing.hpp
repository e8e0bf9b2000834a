// Preparation of image crops for text reading.
#pragma once

#include <opencv2/core.hpp>

#include "orvane/ocr/glyphpull.hpp"

namespace orv::ocr {

class ImagePreprocessor {
 public:
  // A red-green-blue (or grey) 8-bit crop, as the text reader takes it: grey when `grayscale`,
  // else a copy of the crop.
  Image preprocess(const cv::Mat& image, bool grayscale = true) const;
};

}  // namespace orv::ocr
