# cmake -DREADME=<README.md> -DVERSION=<project()'s version>
#       -DBANNER_DATE=<the release date as the banner writes it> -P readme_version.cmake
# The README names the version where a user meets it: the package names
# (veltranix-1.2-linux-x86_64.tar.gz, veltranix_1.2-1_amd64.deb), the
# banner of its example run and the citation line. Each must be the version
# of project() in CMakeLists.txt, and the banner's date the release date, so
# that a release which changes those two lines is told of the README too.
# Fails naming each line that differs.
cmake_minimum_required(VERSION 3.20)
foreach(v README VERSION BANNER_DATE)
  if(NOT ${v})
    message(FATAL_ERROR "${v} not given")
  endif()
endforeach()
file(STRINGS ${README} lines)
set(number "[0-9]+(\\.[0-9]+)+")
# Each place the README gives a version: what stands before it and after.
set(forms
    "veltranix-(${number})-"
    "veltranix_(${number})-1_"
    "Version (${number}), release date"
    "Veltranix (${number}), described")
set(found "")
set(named 0)
foreach(line IN LISTS lines)
  foreach(form IN LISTS forms)
    string(REGEX MATCHALL "${form}" hits "${line}")
    foreach(hit IN LISTS hits)
      string(REGEX REPLACE "^.*${form}.*$" "\\1" shown "${hit}")
      math(EXPR named "${named} + 1")
      if(NOT shown STREQUAL VERSION)
        string(APPEND found "  ${shown}, not ${VERSION}: ${line}\n")
      endif()
    endforeach()
  endforeach()
  if(line MATCHES "release date: ([0-9A-Za-z-]+)" AND NOT CMAKE_MATCH_1 STREQUAL BANNER_DATE)
    string(APPEND found "  ${CMAKE_MATCH_1}, not ${BANNER_DATE}: ${line}\n")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR
          "the README names another version or date than CMakeLists.txt (project(), VELTRANIX_RELEASE_DATE):\n${found}")
endif()
if(named EQUAL 0)
  message(FATAL_ERROR "no version found in ${README}: this check reads it no more")
endif()
message(STATUS "${named} versions in the README, each ${VERSION}; the banner's date ${BANNER_DATE}")
