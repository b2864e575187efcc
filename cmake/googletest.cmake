# GoogleTest for a cross build: the build machine's libgtest is built for its
# own processor, so the tests of a cross build compile GoogleTest from the
# sources Debian ships (package googletest) with the cross compiler. The
# targets have the names find_package(GTest) gives.
set(VELTRANIX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's sources, compiled for the target in a cross build")
if(NOT EXISTS ${VELTRANIX_GOOGLETEST_SOURCE}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "A cross build of the tests needs GoogleTest's sources in "
                      "${VELTRANIX_GOOGLETEST_SOURCE} (apt-get install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VELTRANIX_GOOGLETEST_SOURCE}/googletest ${PROJECT_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL)
# GCC 12 warns of an overlap in GoogleTest's own string code that cannot occur.
target_compile_options(gtest PRIVATE -Wno-restrict)
# GoogleTest 1.12 names its targets GTest::gtest and GTest::gtest_main itself.
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
