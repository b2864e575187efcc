# The end-to-end suite of a Windows cross build: the harness, built for the
# build machine (host/), runs veltranix.exe under Wine. Its cases are listed
# when ctest runs, each run as a test of this build.
include(ExternalProject)
# A Windows program that holds a file open, as another program would.
add_executable(hold_open ${CMAKE_CURRENT_LIST_DIR}/windows/hold_open.cpp)
set(VX_E2E_HOST_BUILD ${CMAKE_CURRENT_BINARY_DIR}/e2e-host)
ExternalProject_Add(e2e_host
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/host
  BINARY_DIR ${VX_E2E_HOST_BUILD}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DVELTRANIX_PROGRAM=$<TARGET_FILE:veltranix>
             -DVELTRANIX_HOLDER=$<TARGET_FILE:hold_open>
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${VX_E2E_HOST_BUILD}/e2e_tests
  DEPENDS veltranix hold_open wineprefix)

add_executable(e2e_tests IMPORTED)
set_target_properties(e2e_tests PROPERTIES
  IMPORTED_LOCATION ${VX_E2E_HOST_BUILD}/e2e_tests
  CROSSCOMPILING_EMULATOR "")
string(JOIN " " VX_E2E_RUNNER env ${VX_WINE_ENV} ${VX_WINE})
gtest_discover_tests(e2e_tests
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60
  TEST_PREFIX "wine."
  # One variable: the properties given here cannot hold a list. The harness
  # takes a program named *.exe for a Windows one.
  PROPERTIES ENVIRONMENT "VELTRANIX_E2E_RUNNER=${VX_E2E_RUNNER}" ${VX_WINE_TEST_PROPERTIES})
