// A folder of the test's own under the temporary directory, removed with everything in it when
// the test ends, so that parallel runs never share a file.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orv::test_support {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "orvane_test_XXXXXX").string();
    if (!::mkdtemp(t.data())) throw std::runtime_error("could not make a temporary folder");
    path = t;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

}  // namespace orv::test_support
