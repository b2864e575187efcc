// veltranix: converts a Gaussian ADMP/BOMD trajectory into an XYZ file.
#include "main/driver.hpp"

int main() { return vx::run_program(); }
