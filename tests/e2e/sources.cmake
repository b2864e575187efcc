# The end-to-end harness and its cases (also built by host/ for a cross build).
set(VX_E2E_SOURCES
  harness.cpp
  console_test.cpp
  driver_test.cpp
  fch_test.cpp
  log_test.cpp
  real_log_test.cpp
  open_errors_test.cpp
  faults_test.cpp
  platform_test.cpp
)
