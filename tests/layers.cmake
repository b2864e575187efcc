# cmake -DSOURCE_DIR=<the tree's top folder> -P layers.cmake
# The program is built in layers, and a file of a layer includes the
# project's headers of its own layer and of those below it, never of one
# above. Every file of the layers' folders is read for its quoted includes
# ("dir/file.hpp", or a name beside the file): each must be a header of the
# tree in a layer no higher than the file's own, or a header the build
# generates (made from a *.hpp.in of src/, found anywhere). Fails naming
# each include that breaks it as file:line with the two layers.
cmake_minimum_required(VERSION 3.20)  # a script's policies: if(IN_LIST), cmake_path
include(${CMAKE_CURRENT_LIST_DIR}/hit_lines.cmake)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR: the tree's top folder")
endif()

# The layers, lowest first: one entry for each, its folders joined by "|".
# The readers and the output are one layer: the readers lay out the console
# lines with the output's fields.
set(layers
    "src/platform"
    "src/util"
    "src/store"
    "src/readers|src/output"
    "src/library"
    "src/main"
    "python/src")

# layer_of(<var> <path from SOURCE_DIR>): the index of the layer whose folder
# holds the path, or -1.
function(layer_of var path)
  set(index 0)
  foreach(layer IN LISTS layers)
    string(REPLACE "|" ";" folders "${layer}")
    foreach(folder IN LISTS folders)
      string(FIND "${path}" "${folder}/" at)
      if(at EQUAL 0)
        set(${var} ${index} PARENT_SCOPE)
        return()
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${var} -1 PARENT_SCOPE)
endfunction()

# The headers the build writes from a template: their names alone.
file(GLOB_RECURSE templates RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.hpp.in)
set(generated "")
foreach(t IN LISTS templates)
  get_filename_component(name "${t}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  list(APPEND generated "${name}")
endforeach()

# Every folder of src/ is a layer's: a new one joins the table.
file(GLOB tops RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*)
foreach(top IN LISTS tops)
  if(IS_DIRECTORY ${SOURCE_DIR}/${top})
    layer_of(index "${top}/")
    if(index EQUAL -1)
      message(FATAL_ERROR "${top}/ is in no layer: give it its place in the table of tests/layers.cmake")
    endif()
  endif()
endforeach()

set(sources "")
foreach(layer IN LISTS layers)
  string(REPLACE "|" ";" folders "${layer}")
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
      message(FATAL_ERROR "the layer's folder ${folder} is not in ${SOURCE_DIR}")
    endif()
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*)
    list(FILTER files INCLUDE REGEX "\\.(c|cc|cpp|h|hpp|in)$")
    list(APPEND sources ${files})
  endforeach()
endforeach()

set(quoted_include "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
set(found "")
set(includes 0)
foreach(f IN LISTS sources)
  file(STRINGS ${SOURCE_DIR}/${f} hits REGEX "${quoted_include}")
  if(NOT hits)
    continue()
  endif()
  layer_of(own "${f}")
  list(GET layers ${own} own_name)
  string(REPLACE "|" " + " own_name "${own_name}")
  get_filename_component(dir "${f}" DIRECTORY)
  file(READ ${SOURCE_DIR}/${f} rest)
  set(line 1)
  foreach(hit IN LISTS hits)
    vx_move_to_hit(rest line "${hit}")
    math(EXPR includes "${includes} + 1")

    string(REGEX REPLACE "${quoted_include}.*" "\\1" name "${hit}")
    # As the compiler looks: beside the file first, then under src/.
    if(EXISTS ${SOURCE_DIR}/${dir}/${name})
      set(header "${dir}/${name}")
    elseif(EXISTS ${SOURCE_DIR}/src/${name})
      set(header "src/${name}")
    elseif(name IN_LIST generated)
      continue()
    else()
      string(APPEND found "  ${f}:${line}: ${hit}: no header of the tree's layers\n")
      continue()
    endif()
    cmake_path(NORMAL_PATH header)
    layer_of(theirs "${header}")
    if(theirs EQUAL -1)
      string(APPEND found "  ${f}:${line}: ${hit}: ${header} is in no layer\n")
    elseif(theirs GREATER own)
      list(GET layers ${theirs} their_name)
      string(REPLACE "|" " + " their_name "${their_name}")
      string(APPEND found
             "  ${f}:${line}: ${hit}: ${own_name} includes ${their_name}, a layer above it\n")
    endif()
  endforeach()
endforeach()
if(found)
  string(REPLACE "|" " + " order "${layers}")
  string(REPLACE ";" " < " order "${order}")
  message(FATAL_ERROR
          "includes against the layers (${order}), each of which includes only those below it:\n${found}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of the layers, ${includes} quoted includes, none of a layer above")
