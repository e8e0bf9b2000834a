// Category mapping for the host.
#include "binder.hpp"
#include "convert.hpp"
#include "kitargs.hpp"
#include "orvane/utils/labelkit.hpp"

namespace orv::pyb {

namespace {

// The host's library holds the caller's dict itself, so later changes to it are seen.
struct PyCategoryMapper {
  py::object index_to_category;

  Value map_results(py::object results) const {
    if (PyDict_Size(index_to_category.ptr()) == 0) return to_value(results);
    return utils::CategoryMappingLibrary(to_value(index_to_category)).map_results(to_value(results));
  }
};

PyCategoryMapper make_mapper(py::object index_to_category) {
  if (kitargs::is_none(index_to_category) || PyDict_Size(index_to_category.ptr()) == 0)
    return PyCategoryMapper{py::dict()};
  return PyCategoryMapper{std::move(index_to_category)};
}

}  // namespace

ORV_BINDER(50, labelkit) {
  auto sm = m.def_submodule("labelkit", "Category mapping of model results");

  py::class_<PyCategoryMapper>(sm, "CategoryMappingLibrary",
                               "Library class for handling category mapping operations.")
      .def(py::init([](py::object index_to_category) {
             if (!kitargs::is_none(index_to_category) && !PyDict_CheckExact(index_to_category.ptr()))
               kitargs::wrong_type("index_to_category", "dict", index_to_category);
             return make_mapper(std::move(index_to_category));
           }),
           py::arg("index_to_category") = py::none())
      .def_property_readonly("index_to_category",
                             [](const PyCategoryMapper& self) { return self.index_to_category; })
      .def(
          "map_results",
          [](const PyCategoryMapper& self, py::object results) -> py::object {
            if (PyDict_Size(self.index_to_category.ptr()) == 0) return results;
            return to_python(self.map_results(std::move(results)));
          },
          py::arg("results"), "Map category indices to category names in results.");

  sm.def(
      "apply_category_mapping",
      [](py::object results, py::object index_to_category) -> py::object {
        const Value table = kitargs::dict_arg(index_to_category, "index_to_category");
        if (table.size() == 0) return results;
        return to_python(utils::apply_category_mapping(to_value(results), table));
      },
      py::arg("results"), py::arg("index_to_category"),
      "Convenience function to apply category mapping to results.");

  sm.def(
      "create_category_mapper",
      [](py::object index_to_category) {
        if (!PyDict_CheckExact(index_to_category.ptr()))
          kitargs::wrong_type("index_to_category", "dict", index_to_category);
        return make_mapper(std::move(index_to_category));
      },
      py::arg("index_to_category"), "Create a category mapper instance.");
}

}  // namespace orv::pyb
