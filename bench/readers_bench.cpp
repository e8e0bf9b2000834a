// Configuration files: YAML reading (parser events with linear scalar scanners, against a node
// tree with regular-expression scalars), JSON reading, and writing a file whole (new file,
// flush to disk, rename) against truncating it in place.
#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "orvane/core/hostfmt.hpp"
#include "orvane/setupkit/setupkit.hpp"

using namespace orv;

namespace {

// The earlier reader, kept here as the baseline.
Value regex_scalar(const std::string& s) {
  static const std::regex null_re("^(~|null|Null|NULL|)$");
  static const std::regex true_re("^(yes|Yes|YES|true|True|TRUE|on|On|ON)$");
  static const std::regex false_re("^(no|No|NO|false|False|FALSE|off|Off|OFF)$");
  static const std::regex int_re("^[-+]?(0|[1-9][0-9_]*)$");
  static const std::regex hex_re("^[-+]?0x[0-9a-fA-F_]+$");
  static const std::regex float_re(
      "^[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+][0-9]+)?$|^[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+$");
  static const std::regex inf_re("^[-+]?\\.(inf|Inf|INF)$");
  static const std::regex nan_re("^\\.(nan|NaN|NAN)$");
  auto strip = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), '_'), t.end());
    return t;
  };
  if (std::regex_match(s, null_re)) return Value();
  if (std::regex_match(s, true_re)) return Value(true);
  if (std::regex_match(s, false_re)) return Value(false);
  try {
    if (std::regex_match(s, int_re)) return Value(static_cast<std::int64_t>(std::stoll(strip(s))));
    if (std::regex_match(s, hex_re)) return Value(static_cast<std::int64_t>(std::stoll(strip(s), nullptr, 16)));
  } catch (const std::out_of_range&) {
    return Value(std::strtod(strip(s).c_str(), nullptr));
  }
  if (s != "." && std::regex_match(s, float_re)) return Value(std::strtod(strip(s).c_str(), nullptr));
  if (std::regex_match(s, inf_re)) return Value(s[0] == '-' ? -HUGE_VAL : HUGE_VAL);
  if (std::regex_match(s, nan_re)) return Value(std::nan(""));
  return Value(s);
}

Value node_value(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Scalar: return n.Tag() == "!" ? Value(n.Scalar()) : regex_scalar(n.Scalar());
    case YAML::NodeType::Sequence: {
      List l;
      for (const auto& c : n) l.push_back(node_value(c));
      return Value(std::move(l));
    }
    case YAML::NodeType::Map: {
      Map m;
      for (const auto& kv : n) m.set(node_value(kv.first), node_value(kv.second));
      return Value(std::move(m));
    }
    default: return Value();
  }
}

// Every example configuration in one document (about 4 KB of YAML).
const std::string& config_yaml() {
  static const std::string text = fmt::to_yaml(setupkit::get_use_case_examples());
  return text;
}

const std::vector<std::string>& scalars() {
  static const std::vector<std::string> s = {"headtally", "0.6", "true", "60", "person", "~", "-12.5e+3",
                                             "kalman", "0x1F", ".inf", "Boarding Gate", "1800.0"};
  return s;
}

void BM_YamlConfig_Events(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fmt::from_yaml(config_yaml()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(config_yaml().size()));
}
BENCHMARK(BM_YamlConfig_Events);

void BM_YamlConfig_NodeTreeRegex(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(node_value(YAML::Load(config_yaml())));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(config_yaml().size()));
}
BENCHMARK(BM_YamlConfig_NodeTreeRegex);

void BM_Scalars_Scanner(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& s : scalars()) benchmark::DoNotOptimize(fmt::yaml_plain_scalar(s));
}
BENCHMARK(BM_Scalars_Scanner);

void BM_Scalars_Regex(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& s : scalars()) benchmark::DoNotOptimize(regex_scalar(s));
}
BENCHMARK(BM_Scalars_Regex);

void BM_JsonConfig(benchmark::State& state) {
  static const std::string text = fmt::to_json_indent2(setupkit::get_use_case_examples());
  for (auto _ : state) benchmark::DoNotOptimize(fmt::from_json(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonConfig);

// Writing: arg 0 is the text size in bytes.
std::string bench_path() {
  return (std::filesystem::temp_directory_path() / "orvane_readers_bench.json").string();
}

void BM_Write_Whole(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  const std::string path = bench_path();
  for (auto _ : state) fmt::write_file(path, text);
  std::filesystem::remove(path);
}
BENCHMARK(BM_Write_Whole)->Arg(4 << 10)->Arg(256 << 10)->Unit(benchmark::kMicrosecond);

void BM_Write_InPlace(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  const std::string path = bench_path();
  for (auto _ : state) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_Write_InPlace)->Arg(4 << 10)->Arg(256 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
