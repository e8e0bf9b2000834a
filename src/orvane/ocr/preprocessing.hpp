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

// The plate inside a crop that a detector's box cut with some margin: the bright panel that
// the characters sit on, without the margin (the vehicle's body) and without the plate's own
// dark border. The panel is the largest bright region, after an Otsu split of the grey levels,
// that spans at least a third of the crop each way and a quarter of its area; bright pieces of
// the same band (a panel cut by a tall character) join it. The whole crop when there is no
// such region, or when the region is the whole crop. `gray`: 8-bit, one channel.
cv::Rect plate_panel(const cv::Mat& gray);

}  // namespace orv::ocr
