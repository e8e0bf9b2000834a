#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "orvane/ocr/preprocessing.hpp"

namespace orv::ocr {
namespace {

// A grey crop: a light plate (rows 20..59 and columns 30..169 of the plate box) with two dark
// characters, set `margin` pixels into a body of grey level `body`.
struct Crop {
  cv::Mat gray;
  cv::Rect plate;
};

Crop plate_crop(int margin, int body, bool border, int character_height = 20) {
  const cv::Rect plate(margin, margin, 140, 40);
  cv::Mat img(plate.height + 2 * margin, plate.width + 2 * margin, CV_8UC1, cv::Scalar(body));
  img(plate).setTo(cv::Scalar(240));
  if (border) cv::rectangle(img, plate, cv::Scalar(15), 3);
  const int top = plate.y + (plate.height - character_height) / 2;
  img(cv::Rect(plate.x + 30, top, 14, character_height)).setTo(cv::Scalar(10));
  img(cv::Rect(plate.x + 110, top, 14, character_height)).setTo(cv::Scalar(10));
  return {img, plate};
}

TEST(PlatePanel, TheBrightPlateWithoutMarginOrBorder) {
  struct Case {
    int margin, body;
    bool border;
    cv::Rect want;  // relative to the plate; empty: the whole crop
  } cases[] = {
      {2, 80, false, {0, 0, 140, 40}},    {20, 80, false, {0, 0, 140, 40}},  {2, 80, true, {3, 3, 134, 34}},
      {20, 60, true, {3, 3, 134, 34}},    {0, 80, true, {3, 3, 134, 34}},    {10, 150, false, {0, 0, 140, 40}},
      {10, 225, true, {3, 3, 134, 34}},   {0, 80, false, {}},                {10, 225, false, {}},
  };
  for (const Case& c : cases) {
    const Crop crop = plate_crop(c.margin, c.body, c.border);
    const cv::Rect want = c.want.empty() ? cv::Rect(0, 0, crop.gray.cols, crop.gray.rows)
                                         : c.want + crop.plate.tl();
    EXPECT_EQ(plate_panel(crop.gray), want) << "margin " << c.margin << ", body " << c.body << ", border " << c.border;
  }
}

TEST(PlatePanel, PanelCutByTallCharactersIsJoined) {
  const Crop crop = plate_crop(8, 80, false, 40);
  EXPECT_EQ(plate_panel(crop.gray), crop.plate);
}

TEST(PlatePanel, NoPanelInAWideSceneOrAFlatCrop) {
  cv::Mat scene(300, 600, CV_8UC1, cv::Scalar(80));
  scene(cv::Rect(40, 40, 140, 40)).setTo(cv::Scalar(240));
  EXPECT_EQ(plate_panel(scene), cv::Rect(0, 0, 600, 300));
  const cv::Mat flat(40, 100, CV_8UC1, cv::Scalar(128));
  EXPECT_EQ(plate_panel(flat), cv::Rect(0, 0, 100, 40));
  const cv::Mat tiny(6, 10, CV_8UC1, cv::Scalar(0));
  EXPECT_EQ(plate_panel(tiny), cv::Rect(0, 0, 10, 6));
}

}  // namespace
}  // namespace orv::ocr
