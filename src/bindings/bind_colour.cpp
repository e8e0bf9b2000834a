// Colour utilities: tintkit (13 canonical colours, video classifier), huegrid (36 named
// colours in Lab) and huechart (video classifier over huegrid). Images cross as numpy arrays.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>
#include <optional>

#include "binder.hpp"
#include "convert.hpp"
#include "declared.hpp"
#include "orvane/colour/common.hpp"
#include "orvane/colour/huechart.hpp"
#include "orvane/colour/huegrid.hpp"
#include "orvane/colour/tintkit.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "paths.hpp"

namespace orv::pyb {

namespace {

namespace tk = colour::tintkit;
namespace hg = colour::huegrid;
namespace hc = colour::huechart;

[[noreturn]] void bad_arg(const char* name, const char* expected, py::handle got) {
  type_error(std::string("Argument '") + name + "' has incorrect type (expected " + expected + ", got " +
             py_type_name(got) + ")");
}

bool is_ndarray(py::handle h) { return py::isinstance<py::array>(h); }

// An 8-bit image (rows x columns, or rows x columns x 1..4 channels) seen as a cv::Mat without
// copying; the array is kept alive with it.
struct ImageArg {
  py::array arr;
  cv::Mat mat;
};

ImageArg image_arg(py::handle h, const char* name, bool need_rgb) {
  if (!is_ndarray(h)) bad_arg(name, "numpy.ndarray", h);
  auto a = py::reinterpret_borrow<py::array>(h);
  if (!a.dtype().is(py::dtype::of<std::uint8_t>()))
    value_error(std::string("Argument '") + name + "' must be an array of uint8, got dtype " +
                std::string(py::str(a.dtype())));
  const auto nd = a.ndim();
  const int ch = nd == 3 ? static_cast<int>(a.shape(2)) : 1;
  if (need_rgb ? (nd != 3 || ch != 3) : (nd != 2 && (nd != 3 || ch < 1 || ch > 4)))
    value_error(std::string("Argument '") + name + "' must have the shape " +
                (need_rgb ? "(rows, columns, 3)" : "(rows, columns) or (rows, columns, channels)") +
                ", got " + std::string(py::str(a.attr("shape"))));
  ImageArg out;
  out.arr = py::array_t<std::uint8_t, py::array::c_style>::ensure(a);
  if (!out.arr) throw py::error_already_set();
  const int rows = static_cast<int>(out.arr.shape(0)), cols = static_cast<int>(out.arr.shape(1));
  if (rows > 0 && cols > 0)
    out.mat = cv::Mat(rows, cols, CV_8UC(ch), const_cast<void*>(out.arr.data()));
  else
    out.mat = cv::Mat(rows, cols, CV_8UC(ch));
  return out;
}

// A copy of a Mat as a numpy array (rows, columns, channels); (0, 0, channels) when empty.
py::array to_array(const cv::Mat& m, int channels) {
  if (m.empty()) return py::array_t<std::uint8_t>(std::vector<py::ssize_t>{0, 0, channels});
  py::array_t<std::uint8_t> out(std::vector<py::ssize_t>{m.rows, m.cols, m.channels()});
  const std::size_t row_bytes = static_cast<std::size_t>(m.cols) * m.elemSize();
  auto* dst = static_cast<std::uint8_t*>(out.mutable_data());
  for (int r = 0; r < m.rows; ++r) std::memcpy(dst + r * row_bytes, m.ptr(r), row_bytes);
  return out;
}

// A region for tintkit: any numeric array; anything else is carried as an unusable region so
// that the extraction methods fail and fall back in turn.
tk::Region region_arg(py::handle h) {
  if (!is_ndarray(h)) return tk::unusable_region("'" + py_type_name(h) + "' object has no attribute 'reshape'");
  auto a = py::reinterpret_borrow<py::array>(h);
  const char kind = a.dtype().kind();
  if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f')
    return tk::unusable_region("could not convert an array of dtype " + std::string(py::str(a.dtype())) +
                               " to float");
  auto f = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(a);
  if (!f) throw py::error_already_set();
  tk::Region r;
  r.values.assign(f.data(), f.data() + f.size());
  if (kind == 'f') r.find_non_finite();
  return r;
}

std::int64_t int_arg(const Value& v, const char* name) {
  if (!v.is_int()) colour::bad_argument(name, "int", v);
  return v.int_unchecked();
}
double number_arg(const Value& v, const char* name) {
  if (!v.is_number()) colour::bad_argument(name, "float", v);
  return v.as_real();
}
const std::string& str_arg(const Value& v, const char* name) {
  if (!v.is_str()) colour::bad_argument(name, "str", v);
  return v.as_str();
}
const std::string& str_arg(const Value&&, const char*) = delete;
// tintkit's frame rates: a real or None (an int is refused).
std::optional<double> real_or_none(const Value& v, const char* name) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_real()) colour::bad_argument(name, "float", v);
  return v.real_unchecked();
}
// huechart's frame rates: a number or None.
std::optional<double> number_or_none(const Value& v, const char* name) {
  if (v.is_null()) return std::nullopt;
  return number_arg(v, name);
}
const Value& map_arg(const Value& v, const char* name) {
  if (!v.is_map()) colour::bad_argument(name, "dict", v);
  return v;
}
const Value& map_arg(const Value&&, const char*) = delete;
std::string bytes_arg(py::handle h, const char* name) {
  if (!PyBytes_Check(h.ptr())) bad_arg(name, "bytes", h);
  return std::string(py::reinterpret_borrow<py::bytes>(h));
}
// A str path argument's system bytes, as open() takes it (os.fsencode: a name that is not UTF-8
// comes from its surrogate escapes).
std::string path_arg(py::handle h, const char* name) {
  if (!PyUnicode_Check(h.ptr())) bad_arg(name, "str", h);
  return fs_path_bytes(h);
}
py::tuple path_pair(const std::pair<std::string, std::string>& p) { return py::make_tuple(fs_path_str(p.first), fs_path_str(p.second)); }

template <class C>
void bind_classifier_common(DeclaredClass<C>& cls) {
  cls.def(py::init([](const Value& top_k, const Value& min_conf) {
        return C(int_arg(top_k, "top_k_colors"), number_arg(min_conf, "min_confidence"));
      }), py::arg("top_k_colors") = 3, py::arg("min_confidence") = 0.5)
      .def_property_readonly("top_k_colors", &C::top_k_colors)
      .def_property_readonly("min_confidence", &C::min_confidence)
      .def_property_readonly("detailed_results", [](const C& c) { return Value(c.detailed_results()); })
      .def_property_readonly("_summary_results", [](const C& c) { return Value(c.summary_results()); })
      .def("reset", &C::reset)
      .def_free("_crop_bbox", [](const C&, py::handle image, const Value& bbox) {
        ImageArg img = image_arg(image, "image", false);
        return to_array(C::crop_bbox(img.mat, bbox), img.mat.channels());
      }, py::arg("image"), py::arg("bbox"))
      .def("_process_frame_detections", [](C& c, py::handle frame, const Value& detections, const Value& frame_id,
                                           const Value& timestamp) {
        ImageArg img = image_arg(frame, "frame", true);
        c.process_frame_detections(img.mat, detections, str_arg(frame_id, "frame_id"),
                                   number_arg(timestamp, "timestamp"));
      }, py::arg("frame"), py::arg("detections"), py::arg("frame_id"), py::arg("timestamp"))
      .def("_update_summary_data", [](C& c, const Value& e) { c.update_summary_data(e); },
           py::arg("detection_entry"))
      .def_free("_format_timestamp", [](const C&, const Value& s) { return C::format_timestamp(number_arg(s, "seconds")); },
           py::arg("seconds"))
      .def("_save_detailed_results", [](const C& c, py::handle p) { c.save_detailed_results(path_arg(p, "output_path")); },
           py::arg("output_path"))
      .def("_generate_insights", [](const C&, const Value& s) { return Value(C::generate_insights(s)); },
           py::arg("summary_report"));
}

using FpsArg = std::optional<double> (*)(const Value&, const char*);

// The class's process_video_with_predictions and the module's one-call process_video_with_huescan;
// `fps_arg` reads the frame rate, `preds_name` names the shortcut's predictions argument.
template <class C>
void bind_video_entries(DeclaredClass<C>& cls, py::module_& mod, FpsArg fps_arg, const char* preds_name) {
  cls.def("process_video_with_predictions", [fps_arg](C& c, py::handle video, const Value& preds, py::handle out,
                                                      const Value& fps) {
    std::string bytes = bytes_arg(video, "video_bytes");
    const Value& p = map_arg(preds, "predictions");
    const std::string dir = path_arg(out, "output_dir");
    return path_pair(c.process_video_with_predictions(bytes, p, dir, fps_arg(fps, "fps")));
  }, py::arg("video_bytes"), py::arg("predictions"), py::arg("output_dir") = "./output", py::arg("fps") = py::none());
  mod.def("process_video_with_huescan", [fps_arg, preds_name](py::handle video, const Value& preds, py::handle out,
                                                               const Value& top_k, const Value& min_conf,
                                                               const Value& fps) {
    std::string bytes = bytes_arg(video, "video_bytes");
    const Value& p = map_arg(preds, preds_name);
    const std::string dir = path_arg(out, "output_dir");
    const std::int64_t k = int_arg(top_k, "top_k_colors");
    const double mc = number_arg(min_conf, "min_confidence");
    return path_pair(colour::process_video_with_huescan<C>(bytes, p, dir, k, mc, fps_arg(fps, "fps")));
  }, py::arg("video_bytes"), py::arg(preds_name), py::arg("output_dir") = "./output",
  py::arg("top_k_colors") = 3, py::arg("min_confidence") = 0.5, py::arg("fps") = py::none());
}

}  // namespace

ORV_BINDER(50, colour) {
  // ------------------------------------------------------------------ tintkit
  auto t = m.def_submodule("tintkit", "Dominant colours named from 13 canonical colours");
  t.def("probe_kmeans", &tk::probe_kmeans);
  t.def("canonical_colors", [] {
    List out;
    for (const auto& [name, c] : tk::canonical_colours())
      out.push_back(Value::tuple({Value(name), Value::tuple({Value(c[0]), Value(c[1]), Value(c[2])})}));
    return Value(std::move(out));
  });
  t.def("canonical_lab", [] {
    List out;
    for (const auto& l : tk::canonical_lab()) out.push_back(Value::tuple({Value(l[0]), Value(l[1]), Value(l[2])}));
    return Value(std::move(out));
  });
  t.def("_rgb_to_color_name", [](const Value& rgb) {
    if (!rgb.is_sequence()) type_error(std::string("rgb must be a sequence of three numbers, not ") + rgb.type_name());
    const List& c = rgb.as_list();
    if (c.size() != 3)
      value_error("rgb must hold exactly three channels, got " + std::to_string(c.size()));
    double v[3];
    for (int i = 0; i < 3; ++i) {
      if (!c[static_cast<std::size_t>(i)].is_numeric())
        type_error(std::string("rgb channels must be numbers, not ") + c[static_cast<std::size_t>(i)].type_name());
      v[i] = c[static_cast<std::size_t>(i)].as_real();
    }
    return tk::rgb_to_color_name(v[0], v[1], v[2]);
  }, py::arg("rgb"));
  t.def("extract_major_colors", [](py::handle image, const Value& k, bool kmeans_first) {
    const std::int64_t kk = int_arg(k, "k");
    return tk::to_value(tk::extract_major_colors(region_arg(image), kk, kmeans_first));
  }, py::arg("image"), py::arg("k") = 3, py::arg("kmeans_first") = true);
  // The extraction stages one by one.
  using Stage = tk::Colours (*)(const tk::Region&, std::int64_t);
  const std::pair<const char*, Stage> stages[] = {{"_extract_major_colors_sklearn", &tk::extract_kmeans},
                                                  {"_extract_major_colors_opencv_fallback", &tk::extract_opencv},
                                                  {"_extract_colors_basic_fallback", &tk::extract_mean}};
  for (const auto& entry : stages) {
    const Stage stage = entry.second;
    t.def(entry.first, [stage](py::handle image, const Value& k) {
      const std::int64_t kk = int_arg(k, "k");
      return tk::to_value(stage(region_arg(image), kk));
    }, py::arg("image"), py::arg("k") = 3);
  }

  DeclaredClass<tk::VideoColorClassifier> tcls(t, "VideoColorClassifier");
  bind_classifier_common(tcls);
  tcls.def("_process_video_frames", [](tk::VideoColorClassifier& c, py::handle path, const Value& preds,
                                       const Value& fps) {
        c.process_video_frames(path_arg(path, "video_path"), map_arg(preds, "predictions"), real_or_none(fps, "fps"));
      }, py::arg("video_path"), py::arg("predictions"), py::arg("fps") = py::none())
      .def("_generate_summary_report", [](const tk::VideoColorClassifier& c, py::handle path, const Value& fps) {
        c.generate_summary_report(path_arg(path, "output_path"), real_or_none(fps, "fps"));
      }, py::arg("output_path"), py::arg("fps") = py::none());
  bind_video_entries(tcls, t, real_or_none, "predictions");

  // ------------------------------------------------------------------ huegrid
  auto g = m.def_submodule("huegrid", "Named colours by distance in 8-bit Lab");
  g.def("palette", [] {
    List out;
    for (const auto& c : hg::palette())
      out.push_back(Value::tuple({Value(c.name), Value::tuple({Value(c.rgb[0]), Value(c.rgb[1]), Value(c.rgb[2])}),
                                  Value::tuple({Value(c.lab[0]), Value(c.lab[1]), Value(c.lab[2])})}));
    return Value(std::move(out));
  });
  g.def("rgb_to_lab", [](const Value& rgb) {
    if (!rgb.is_sequence() || rgb.as_list().size() != 3)
      value_error("rgb must be three 8-bit channel values (R, G, B)");
    int c[3];
    for (int i = 0; i < 3; ++i) {
      const Value& v = rgb.as_list()[static_cast<std::size_t>(i)];
      if (!v.is_int() || v.int_unchecked() < 0 || v.int_unchecked() > 255)
        value_error("rgb channels must be integers from 0 to 255, got " + fmt::repr(v));
      c[i] = static_cast<int>(v.int_unchecked());
    }
    const auto lab = hg::rgb_to_lab(c[0], c[1], c[2]);
    return py::make_tuple(lab[0], lab[1], lab[2]);
  }, py::arg("rgb"));
  auto triple = [](const Value& v, const char* name) {
    if (!v.is_sequence() || v.as_list().size() != 3)
      value_error(std::string(name) + " must be a Lab triple of three numbers");
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) out[static_cast<std::size_t>(i)] = number_arg(v.as_list()[static_cast<std::size_t>(i)], name);
    return out;
  };
  g.def("lab_distance", [triple](const Value& a, const Value& b) {
    return hg::lab_distance(triple(a, "c1"), triple(b, "c2"));
  }, py::arg("c1"), py::arg("c2"));
  g.def("find_nearest_color", [triple](const Value& lab) {
    const auto [index, dist] = hg::find_nearest_color(triple(lab, "lab_color"));
    return py::make_tuple(index < 0 ? py::object(py::none()) : py::object(py::int_(index)), dist);
  }, py::arg("lab_color"));
  g.def("extract_major_colors", [](py::handle image, const Value& k) {
    const std::int64_t kk = int_arg(k, "k");
    if (image.is_none()) return Value(List());
    if (is_ndarray(image) && py::reinterpret_borrow<py::array>(image).size() == 0) return Value(List());
    ImageArg img = image_arg(image, "image", true);
    return hg::to_value(hg::extract_major_colors(img.mat, kk));
  }, py::arg("image"), py::arg("k") = 3);

  // ------------------------------------------------------------------ huechart
  auto h = m.def_submodule("huechart", "Video colour classifier over the named colours");
  DeclaredClass<hc::VideoColorClassifier> hcls(h, "VideoColorClassifier");
  bind_classifier_common(hcls);
  hcls.def("_process_video_frames", [](hc::VideoColorClassifier& c, py::handle path, const Value& preds,
                                       const Value& fps) {
        return c.process_video_frames(path_arg(path, "video_path"), map_arg(preds, "predictions"),
                                      number_or_none(fps, "fps"));
      }, py::arg("video_path"), py::arg("predictions"), py::arg("fps") = py::none())
      .def("_calculate_time_intervals", [](const hc::VideoColorClassifier&, const Value& ts) {
        return Value(hc::VideoColorClassifier::calculate_time_intervals(ts));
      }, py::arg("timestamps"))
      .def("_generate_summary_report", [](const hc::VideoColorClassifier& c, py::handle path, const Value& fps) {
        const std::string p = path_arg(path, "output_path");
        c.generate_summary_report(p, number_arg(fps, "fps"));
      }, py::arg("output_path"), py::arg("fps"));
  bind_video_entries(hcls, h, number_or_none, "yolo_predictions");
}

}  // namespace orv::pyb
