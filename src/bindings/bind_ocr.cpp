// Text recognition and plate-text clean-up: images arrive as numpy arrays and become
// cv::Mat here; readers written in Python stand behind the same interface as the
// built-in one.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "binder.hpp"
#include "convert.hpp"
#include "declared.hpp"
#include "errors_py.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/ocr/glyphpull.hpp"
#include "orvane/ocr/textpolish.hpp"
#include "ocr_images.hpp"

namespace orv::pyb {

using ocr::Image;

Image to_image(py::handle h) {
  py::module_ np = py::module_::import("numpy");
  if (!py::isinstance(h, np.attr("ndarray")))
    type_error("image_np must be a numpy.ndarray, got " + py_type_name(h));
  auto arr = py::reinterpret_borrow<py::array>(h);
  if (arr.dtype().kind() != 'u' || arr.itemsize() != 1)
    type_error("image_np must hold uint8 pixels, got dtype " + std::string(py::str(arr.dtype())));
  const auto nd = arr.ndim();
  if (nd != 2 && nd != 3)
    value_error("image_np must have shape (rows, columns) or (rows, columns, channels), got " +
                std::to_string(nd) + " dimensions");
  const int channels = nd == 3 ? static_cast<int>(arr.shape(2)) : 1;
  if (channels != 1 && channels != 3 && channels != 4)
    value_error("image_np must have 1, 3 or 4 channels, got " + std::to_string(channels));
  auto dense = py::reinterpret_steal<py::array>(np.attr("ascontiguousarray")(arr).release());
  const int rows = static_cast<int>(dense.shape(0)), cols = static_cast<int>(dense.shape(1));
  cv::Mat m;
  if (rows > 0 && cols > 0) {
    m = cv::Mat(rows, cols, CV_8UC(channels), const_cast<void*>(dense.data()),
                static_cast<std::size_t>(dense.strides(0)));
  } else {
    m = cv::Mat(rows, cols, CV_8UC(channels));
  }
  return Image{m, wrap(py::reinterpret_borrow<py::object>(h)), wrap(dense)};
}

py::object to_array(const Image& img) {
  if (const auto* ref = img.host.object_as<PyRef>()) return ref->obj;
  const cv::Mat& m = img.mat;
  std::vector<py::ssize_t> shape{m.rows, m.cols};
  if (m.channels() > 1) shape.push_back(m.channels());
  py::array_t<uint8_t> out(shape);
  auto* dst = static_cast<uint8_t*>(out.mutable_data());
  const std::size_t row_bytes = static_cast<std::size_t>(m.cols) * m.elemSize();
  for (int y = 0; y < m.rows; ++y) std::memcpy(dst + y * row_bytes, m.ptr(y), row_bytes);
  return out;
}

namespace {

using ocr::EasyOCRExtractor;
using ocr::Image;
using ocr::TextPostprocessor;
using ocr::TextReader;

py::dict to_kwargs(const Map& kw) {
  py::dict d;
  for (const auto& [k, v] : kw) d[to_python(k)] = to_python(v);
  return d;
}

Value from_host(py::handle h) {
  try {
    return to_value(h);
  } catch (const HostError&) {
    return wrap(py::reinterpret_borrow<py::object>(h));  // handed back untouched
  }
}

// A reader written in Python (any object with readtext, detect and recognize).
class HostReader final : public TextReader {
 public:
  explicit HostReader(py::object o) : obj(std::move(o)) {}
  ~HostReader() override { drop_host_ref(obj); }
  Value readtext(const Image& img, const Map& kw) override { return call("readtext", img, kw); }
  Value detect(const Image& img, const Map& kw) override { return call("detect", img, kw); }
  Value recognize(const Image& img, const Map& kw) override { return call("recognize", img, kw); }
  py::object obj;

 private:
  Value call(const char* name, const Image& img, const Map& kw) {
    return guard_host([&] { return from_host(obj.attr(name)(to_array(img), **to_kwargs(kw))); });
  }
};

Map kwargs_map(const py::kwargs& kw) {
  Map m;
  for (auto item : kw) m.set(to_value(item.first), to_value(item.second));
  return m;
}

}  // namespace

ORV_BINDER(50, ocr) {
  auto sm = m.def_submodule("ocr", "Text recognition and plate-text clean-up");
  sm.def("gpu_available", &ocr::gpu_available, "Whether an accelerator can serve the reader.");

  // ---- text post-processor ----
  DeclaredClass<TextPostprocessor, std::shared_ptr<TextPostprocessor>>(sm, "TextPostprocessor")
      .def(py::init([](py::object /*logging_level: the host configures its logging*/) {
             return std::make_unique<TextPostprocessor>();
           }),
           py::arg("logging_level") = 20)
      .def("postprocess",
           [](TextPostprocessor& self, const Value& texts, const Value& confidences,
              std::optional<std::string> task, const Value& confidence_threshold, bool cleanup,
              std::optional<std::string> region) {
             if (!texts.is_sequence()) type_error("texts must be a list, got " + std::string(texts.type_name()));
             if (!confidences.is_sequence())
               type_error("confidences must be a list, got " + std::string(confidences.type_name()));
             List out;
             for (auto& r : self.postprocess(texts.as_list(), confidences.as_list(), task,
                                             confidence_threshold, cleanup, region))
               out.push_back(Value::tuple({r.text, r.confidence, r.valid}));
             return Value(std::move(out));
           },
           py::arg("texts"), py::arg("confidences"), py::arg("task") = py::none(),
           py::arg("confidence_threshold") = 0.25, py::arg("cleanup") = true, py::arg("region") = py::none())
      .def("_clean_text", &TextPostprocessor::_clean_text, py::arg("text"))
      .def("add_task_processor",
           [](TextPostprocessor& self, const std::string& name, py::object fn) {
             ocr::TextProcessor call = [fn](const std::string& text) {
               return guard_host([&] { return to_value(fn(text)); });
             };
             self.add_task_processor(name, std::move(call), wrap(fn));
           },
           py::arg("task_name"), py::arg("processor_function"))
      .def("_string_similarity",
           [](const TextPostprocessor&, const std::string& a, const std::string& b) {
             return TextPostprocessor::_string_similarity(a, b);
           },
           py::arg("s1"), py::arg("s2"))
      .def("_process_license_plate", &TextPostprocessor::_process_license_plate, py::arg("text"))
      .def("_process_license_plate_qatar", &TextPostprocessor::_process_license_plate_qatar, py::arg("text"))
      .def("_process_license_plate_us", &TextPostprocessor::_process_license_plate_us, py::arg("text"))
      .def("_process_license_plate_india", &TextPostprocessor::_process_license_plate_india, py::arg("text"))
      .def("_process_license_plate_eu", &TextPostprocessor::_process_license_plate_eu, py::arg("text"))
      .def_property_readonly("task_processors",
                             [](py::object self) {
                               py::dict d;
                               for (const auto& row : self.cast<const TextPostprocessor&>().task_processors()) {
                                 py::object fn;
                                 switch (row.builtin) {
                                   case TextPostprocessor::Builtin::None: fn = to_python(row.origin); break;
                                   case TextPostprocessor::Builtin::Generic: fn = self.attr("_process_license_plate"); break;
                                   case TextPostprocessor::Builtin::India: fn = self.attr("_process_license_plate_india"); break;
                                   case TextPostprocessor::Builtin::Us: fn = self.attr("_process_license_plate_us"); break;
                                   case TextPostprocessor::Builtin::Eu: fn = self.attr("_process_license_plate_eu"); break;
                                   case TextPostprocessor::Builtin::Qatar: fn = self.attr("_process_license_plate_qatar"); break;
                                 }
                                 d[py::str(row.name)] = fn;
                               }
                               return d;
                             })
      .def_property(
          "char_substitutions",
          [](const TextPostprocessor& self) {
            py::dict d;
            for (const auto& [k, v] : self.char_substitutions()) d[py::str(k)] = py::str(v);
            return d;
          },
          [](TextPostprocessor& self, py::dict d) {
            TextPostprocessor::Substitutions subs;
            for (auto item : d) {
              if (!py::isinstance<py::str>(item.first) || !py::isinstance<py::str>(item.second))
                type_error("char_substitutions maps strings to strings");
              subs.emplace_back(item.first.cast<std::string>(), item.second.cast<std::string>());
            }
            self.set_char_substitutions(std::move(subs));
          })
      .def_property(
          "region", [](const TextPostprocessor& self) { return self.region(); },
          [](TextPostprocessor& self, std::optional<std::string> r) { self.set_region(std::move(r)); });

  // ---- readers ----
  DeclaredClass<TextReader, std::shared_ptr<TextReader>>(sm, "TextReader")
      .def("readtext", [](TextReader& r, py::handle image, py::kwargs kw) { return r.readtext(to_image(image), kwargs_map(kw)); }, py::arg("image"))
      .def("detect", [](TextReader& r, py::handle image, py::kwargs kw) { return r.detect(to_image(image), kwargs_map(kw)); }, py::arg("image"))
      .def("recognize", [](TextReader& r, py::handle image, py::kwargs kw) { return r.recognize(to_image(image), kwargs_map(kw)); }, py::arg("image"));

  // ---- extractor ----
  DeclaredClass<EasyOCRExtractor, std::shared_ptr<EasyOCRExtractor>>(sm, "EasyOCRExtractor")
      .def(py::init([](Value lang, Value gpu, Value dir, Value download, Value detector, Value recognizer,
                       Value verbose) {
             return std::make_shared<EasyOCRExtractor>(lang, gpu, dir, download, detector, recognizer, verbose);
           }),
           py::arg("lang") = Value::list({"en", "hi", "ar"}), py::arg("gpu") = false,
           py::arg("model_storage_directory") = py::none(), py::arg("download_enabled") = true,
           py::arg("detector") = true, py::arg("recognizer") = true, py::arg("verbose") = false)
      .def_readwrite("lang", &EasyOCRExtractor::lang)
      .def_readwrite("gpu", &EasyOCRExtractor::gpu)
      .def_readwrite("model_storage_directory", &EasyOCRExtractor::model_storage_directory)
      .def_readwrite("download_enabled", &EasyOCRExtractor::download_enabled)
      .def_readwrite("detector", &EasyOCRExtractor::detector)
      .def_readwrite("recognizer", &EasyOCRExtractor::recognizer)
      .def_readwrite("verbose", &EasyOCRExtractor::verbose)
      .def_property(
          "reader",
          [](const EasyOCRExtractor& self) -> py::object {
            if (!self.reader) return py::none();
            if (auto* host = dynamic_cast<HostReader*>(self.reader.get())) return host->obj;
            return py::cast(self.reader);
          },
          [](EasyOCRExtractor& self, py::object r) {
            if (r.is_none()) {
              self.reader.reset();
            } else if (py::isinstance<TextReader>(r)) {
              self.reader = r.cast<std::shared_ptr<TextReader>>();
            } else {
              self.reader = own_helper(self, std::make_shared<HostReader>(r));  // the host reaches it through self alone
            }
          })
      .def("setup", &EasyOCRExtractor::setup)
      .def("extract",
           [](EasyOCRExtractor& self, py::handle image_np, Value bboxes, Value detail, Value paragraph,
              Value decoder, Value beam_width, Value batch_size, Value workers, Value allowlist,
              Value blocklist, Value min_size, Value rotation_info, Value contrast_ths,
              Value adjust_contrast, Value text_threshold, Value low_text, Value link_threshold,
              Value canvas_size, Value mag_ratio, Value slope_ths, Value ycenter_ths, Value height_ths,
              Value width_ths, Value add_margin) {
             ocr::ExtractArgs a{bboxes,        detail,       paragraph,      decoder,    beam_width,
                                batch_size,    workers,      allowlist,      blocklist,  min_size,
                                rotation_info, contrast_ths, adjust_contrast, text_threshold, low_text,
                                link_threshold, canvas_size, mag_ratio,      slope_ths,  ycenter_ths,
                                height_ths,    width_ths,    add_margin};
             self.setup();
             return self.extract(to_image(image_np), a);
           },
           py::arg("image_np"), py::arg("bboxes") = py::none(), py::arg("detail") = 1,
           py::arg("paragraph") = false, py::arg("decoder") = "greedy", py::arg("beam_width") = 5,
           py::arg("batch_size") = 1, py::arg("workers") = 0, py::arg("allowlist") = py::none(),
           py::arg("blocklist") = py::none(), py::arg("min_size") = 10, py::arg("rotation_info") = py::none(),
           py::arg("contrast_ths") = 0.1, py::arg("adjust_contrast") = 0.5, py::arg("text_threshold") = 0.7,
           py::arg("low_text") = 0.4, py::arg("link_threshold") = 0.4, py::arg("canvas_size") = 2560,
           py::arg("mag_ratio") = 1.0, py::arg("slope_ths") = 0.1, py::arg("ycenter_ths") = 0.5,
           py::arg("height_ths") = 0.5, py::arg("width_ths") = 0.5, py::arg("add_margin") = 0.1)
      .def("detect_text_regions",
           [](EasyOCRExtractor& self, py::handle image_np, Value min_size, Value text_threshold, Value low_text,
              Value link_threshold, Value canvas_size, Value mag_ratio, Value slope_ths, Value ycenter_ths,
              Value height_ths, Value width_ths, Value add_margin, Value optimal_num_chars) {
             ocr::DetectArgs a{min_size,  text_threshold, low_text,    link_threshold, canvas_size, mag_ratio,
                               slope_ths, ycenter_ths,    height_ths,  width_ths,      add_margin,  optimal_num_chars};
             self.setup();
             return self.detect_text_regions(to_image(image_np), a);
           },
           py::arg("image_np"), py::arg("min_size") = 10, py::arg("text_threshold") = 0.7,
           py::arg("low_text") = 0.4, py::arg("link_threshold") = 0.4, py::arg("canvas_size") = 2560,
           py::arg("mag_ratio") = 1.0, py::arg("slope_ths") = 0.1, py::arg("ycenter_ths") = 0.5,
           py::arg("height_ths") = 0.5, py::arg("width_ths") = 0.5, py::arg("add_margin") = 0.1,
           py::arg("optimal_num_chars") = py::none())
      .def("recognize_from_regions",
           [](EasyOCRExtractor& self, py::handle image_np, Value horizontal_list, Value free_list, Value decoder,
              Value beam_width, Value batch_size, Value workers, Value allowlist, Value blocklist, Value detail,
              Value paragraph, Value contrast_ths, Value adjust_contrast) {
             ocr::RecognizeArgs a{horizontal_list, free_list, decoder, beam_width, batch_size,  workers,
                                  allowlist,       blocklist, detail,  paragraph,  contrast_ths, adjust_contrast};
             self.setup();
             return self.recognize_from_regions(to_image(image_np), a);
           },
           py::arg("image_np"), py::arg("horizontal_list") = py::none(), py::arg("free_list") = py::none(),
           py::arg("decoder") = "greedy", py::arg("beam_width") = 5, py::arg("batch_size") = 1,
           py::arg("workers") = 0, py::arg("allowlist") = py::none(), py::arg("blocklist") = py::none(),
           py::arg("detail") = 1, py::arg("paragraph") = false, py::arg("contrast_ths") = 0.1,
           py::arg("adjust_contrast") = 0.5);
}

}  // namespace orv::pyb
