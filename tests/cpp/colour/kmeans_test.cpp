#include "orvane/colour/kmeans.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <utility>

#include "orvane/colour/tintkit.hpp"
#include "orvane/core/errors.hpp"

namespace orv::colour {
namespace {

std::vector<float> blobs(int per_blob, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> noise(0.f, 3.f);
  const float centres[3][3] = {{20, 20, 20}, {200, 40, 40}, {60, 180, 220}};
  std::vector<float> pts;
  for (int i = 0; i < per_blob; ++i)
    for (const auto& c : centres)
      for (int j = 0; j < 3; ++j) pts.push_back(c[j] + noise(gen));
  return pts;
}

TEST(KMeans, FindsSeparatedClustersAndIsDeterministic) {
  const auto pts = blobs(200, 7);
  const std::size_t n = pts.size() / 3;
  const KMeansResult a = kmeans3(pts.data(), n, 3);
  const KMeansResult b = kmeans3(pts.data(), n, 3);
  EXPECT_EQ(a.labels, b.labels);
  EXPECT_EQ(a.centres, b.centres);
  // Every blob lands in one cluster of its own.
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(a.labels[i], a.labels[i % 3]) << i;
  EXPECT_NE(a.labels[0], a.labels[1]);
  EXPECT_NE(a.labels[1], a.labels[2]);
  EXPECT_NE(a.labels[0], a.labels[2]);
  const auto& c = a.centres[static_cast<std::size_t>(a.labels[1])];
  EXPECT_NEAR(c[0], 200, 1.0);
  EXPECT_NEAR(c[1], 40, 1.0);
}

TEST(KMeans, FewerDistinctPointsThanClustersLeavesClustersEmpty) {
  // One colour: every point goes to cluster 0, the others stay empty.
  std::vector<float> same(3 * 50, 128.f);
  const KMeansResult one = kmeans3(same.data(), 50, 3);
  for (int l : one.labels) EXPECT_EQ(l, 0);
  EXPECT_EQ(one.centres.size(), 3u);
  EXPECT_DOUBLE_EQ(one.inertia, 0.0);

  // Two colours, three clusters: the two colours get clusters of their own.
  std::vector<float> two;
  for (int i = 0; i < 10; ++i) {
    const float v = i < 7 ? 255.f : 0.f;
    two.insert(two.end(), {v, 0.f, 255.f - v});
  }
  const KMeansResult r = kmeans3(two.data(), 10, 3);
  EXPECT_NE(r.labels[0], r.labels[9]);
  EXPECT_DOUBLE_EQ(r.inertia, 0.0);
}

TEST(KMeans, RejectsImpossibleClusterCounts) {
  std::vector<float> pts(6, 1.f);
  EXPECT_THROW(kmeans3(pts.data(), 2, 0), HostError);
  EXPECT_THROW(kmeans3(pts.data(), 2, -1), HostError);
  EXPECT_THROW(kmeans3(pts.data(), 2, 3), HostError);
  EXPECT_THROW(kmeans3(nullptr, 0, 1), HostError);
  EXPECT_NO_THROW(kmeans3(pts.data(), 2, 2));
}

TEST(KMeans, ValuesThatAreNotFiniteAreRefusedByNameBeforeClustering) {
  // A NaN or an infinity makes every distance NaN: no run could be told best. Points of reals are
  // checked once, where the region of a float image is made.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const auto& [bad, named] : {std::pair{nan, "NaN"}, std::pair{inf, "infinity"}, std::pair{-inf, "infinity"}}) {
    std::vector<float> pts = blobs(20, 3);
    pts[3 * 5 + 2] = bad;
    const cv::Mat image(1, static_cast<int>(pts.size() / 3), CV_32FC3, pts.data());
    try {
      tintkit::extract_kmeans(tintkit::region_from_mat(image), 3);
      FAIL() << named;
    } catch (const HostError& e) {
      EXPECT_EQ(e.kind(), "ValueError");
      const std::string what = e.what();
      EXPECT_NE(what.find(std::string("Input X contains ") + named), std::string::npos) << what;
      EXPECT_NE(what.find("(pixel 5, channel 2)"), std::string::npos) << what;
    }
  }
  // The largest finite values cluster.
  std::vector<float> big = {3e38f, 3e38f, 3e38f, -3e38f, -3e38f, -3e38f, 0.f, 0.f, 0.f};
  EXPECT_EQ(kmeans3(big.data(), 3, 3).labels.size(), 3u);
  EXPECT_EQ(tintkit::extract_kmeans(tintkit::region_from_mat(cv::Mat(1, 3, CV_32FC3, big.data())), 3).size(), 3u);
}

}  // namespace
}  // namespace orv::colour
