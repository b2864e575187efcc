# Running the Windows programs of a cross build under Wine, in a prefix of
# its own inside the build (created once by the target `wineprefix`). Included
# only when the tests are built: nothing else runs a Windows program.
find_program(VX_WINE NAMES wine REQUIRED)
find_program(VX_WINEBOOT NAMES wineboot REQUIRED)
find_program(VX_WINESERVER NAMES wineserver REQUIRED PATHS /usr/lib/wine)

set(VX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# No Mono or Gecko: the programs need neither, and their installers would ask.
set(VX_WINE_ENV WINEPREFIX=${VX_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${VX_WINE_ENV} ${VX_WINE})
# The test lists are taken when ctest runs, not during the build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

add_custom_command(
  OUTPUT ${VX_WINEPREFIX}/system.reg
  COMMAND env ${VX_WINE_ENV} ${VX_WINEBOOT} --init
  COMMAND env ${VX_WINE_ENV} ${VX_WINESERVER} --wait
  COMMENT "Creating the Wine prefix ${VX_WINEPREFIX}"
  VERBATIM)
add_custom_target(wineprefix ALL DEPENDS ${VX_WINEPREFIX}/system.reg)

# The tests that run a Windows program need the Wine server of the test run
# (tests/CMakeLists.txt starts and stops it).
set(VX_WINE_TEST_PROPERTIES FIXTURES_REQUIRED wine_server)
