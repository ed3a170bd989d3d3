// The tuning assistant's functions of the extension module.
#pragma once

#include <pybind11/pybind11.h>

namespace zarvik {

void BindTuning(pybind11::module_& m);

}  // namespace zarvik
