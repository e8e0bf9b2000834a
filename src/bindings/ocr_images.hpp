// Images between the host and the text-recognition core: numpy arrays of uint8 pixels
// (rows, columns[, channels]) and cv::Mat.
#pragma once

#include <pybind11/pybind11.h>

#include "orvane/ocr/glyphpull.hpp"

namespace orv::pyb {

namespace py = pybind11;

// A host array as an image (TypeError / ValueError for other objects or shapes); the image
// keeps the array alive and refers back to it.
ocr::Image to_image(py::handle h);
// The host array the image came from, or a new array holding its pixels.
py::object to_array(const ocr::Image& img);

}  // namespace orv::pyb
