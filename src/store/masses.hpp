// PLACEHOLDER: replaced by the masses branch.
#pragma once
#include <cstdint>
namespace vx {
double isotope_mass(std::int32_t z);
}
