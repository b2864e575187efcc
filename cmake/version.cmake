# The program's version and release date in every form that the files built
# from them need. Both are set once, in the top CMakeLists.txt: the version in
# project(), the date as VELTRANIX_RELEASE_DATE (YYYY-MM-DD).
#   VELTRANIX_BANNER_DATE   2020-Apr-6, as the banner writes it
#   VELTRANIX_DEBIAN_DATE   Mon, 06 Apr 2020 00:00:00 +0000 (debian/changelog)
#   VELTRANIX_VERSION_QUAD  1.2.0.0, four numbers (Windows resources, manifest)
#   VELTRANIX_VERSION_COMMAS 1,2,0,0, the same as VERSIONINFO writes it
if(NOT VELTRANIX_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "VELTRANIX_RELEASE_DATE is YYYY-MM-DD, not \"${VELTRANIX_RELEASE_DATE}\"")
endif()
set(_vx_year ${CMAKE_MATCH_1})
set(_vx_month_2 ${CMAKE_MATCH_2})
set(_vx_day_2 ${CMAKE_MATCH_3})
math(EXPR _vx_month "1${_vx_month_2} - 100")
math(EXPR _vx_day "1${_vx_day_2} - 100")
if(_vx_month LESS 1 OR _vx_month GREATER 12 OR _vx_day LESS 1 OR _vx_day GREATER 31)
  message(FATAL_ERROR "VELTRANIX_RELEASE_DATE ${VELTRANIX_RELEASE_DATE} is no date")
endif()
set(_vx_month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR _vx_index "${_vx_month} - 1")
list(GET _vx_month_names ${_vx_index} _vx_month_name)

# The day of the week (Zeller's congruence; January and February count as
# months 13 and 14 of the year before): 0 is Saturday.
set(_vx_m ${_vx_month})
set(_vx_y ${_vx_year})
if(_vx_m LESS 3)
  math(EXPR _vx_m "${_vx_m} + 12")
  math(EXPR _vx_y "${_vx_y} - 1")
endif()
math(EXPR _vx_weekday
  "(${_vx_day} + (13 * (${_vx_m} + 1)) / 5 + ${_vx_y} + ${_vx_y} / 4 - ${_vx_y} / 100 + ${_vx_y} / 400) % 7")
set(_vx_weekday_names Sat Sun Mon Tue Wed Thu Fri)
list(GET _vx_weekday_names ${_vx_weekday} _vx_weekday_name)

set(VELTRANIX_BANNER_DATE "${_vx_year}-${_vx_month_name}-${_vx_day}")
set(VELTRANIX_DEBIAN_DATE "${_vx_weekday_name}, ${_vx_day_2} ${_vx_month_name} ${_vx_year} 00:00:00 +0000")

set(_vx_parts ${PROJECT_VERSION_MAJOR})
foreach(_vx_part IN ITEMS "${PROJECT_VERSION_MINOR}" "${PROJECT_VERSION_PATCH}" "${PROJECT_VERSION_TWEAK}")
  if(_vx_part STREQUAL "")
    list(APPEND _vx_parts 0)
  else()
    list(APPEND _vx_parts ${_vx_part})
  endif()
endforeach()
list(JOIN _vx_parts "." VELTRANIX_VERSION_QUAD)
list(JOIN _vx_parts "," VELTRANIX_VERSION_COMMAS)

# The banner's constants (src/main/driver.cpp).
configure_file(${PROJECT_SOURCE_DIR}/src/main/veltranix_version.hpp.in
               ${PROJECT_BINARY_DIR}/generated/veltranix_version.hpp @ONLY)
# The manual page, its header line dated and versioned.
configure_file(${PROJECT_SOURCE_DIR}/doc/veltranix.1.in ${PROJECT_BINARY_DIR}/doc/veltranix.1 @ONLY)
set(VELTRANIX_MAN_PAGE ${PROJECT_BINARY_DIR}/doc/veltranix.1)
