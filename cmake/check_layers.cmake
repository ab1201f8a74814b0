# Fails when a source file includes a header of a layer that is not below its own:
#   cmake -DSOURCE_DIR=<project> -DSTAMP=<file to touch> -P cmake/check_layers.cmake
# The compiler already refuses most such includes, since each layer's include root holds only
# its own folder; but a file in src/ itself finds every layer's headers next to it, so the
# front end's includes are checked here, and so are those of the Python module in python/, which
# sees the front end's file library. A folder may include its own headers, the folders listed
# for it, and the public headers in include/corvel/ that are listed.
set(allowed_support "support/")
set(allowed_document "support/;document/;corvel/result.hpp;corvel/toml_version.hpp")
set(allowed_config_file "support/;document/;config_file/;corvel/")
# The front end: its own headers (no folder), the shared helpers and the engine's public API.
set(allowed_front_end "support/;corvel/")
# The Python module: the front end's file library (headers without a folder), the shared helpers
# and the engine's public API, as the front end itself.
set(allowed_python "support/;corvel/")

set(failures "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cc)
# Not recursive: python/build/ may hold the build tree of setup.py.
file(GLOB python_sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/python/*.h ${SOURCE_DIR}/python/*.cc)
list(APPEND sources ${python_sources})
foreach(source IN LISTS sources)
  if(source MATCHES "^python/")
    set(layer python)
    set(own "")
  elseif(source MATCHES "^src/([a-z_]+)/")
    set(layer ${CMAKE_MATCH_1})
    set(own "${layer}/")
  else()
    set(layer front_end)
    set(own "")
  endif()
  if(NOT DEFINED allowed_${layer})
    list(APPEND failures "${source}: folder src/${layer} is no known layer")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    set(ok FALSE)
    if(own STREQUAL "" AND NOT header MATCHES "/")
      set(ok TRUE)
    endif()
    foreach(prefix IN LISTS allowed_${layer})
      string(FIND "${header}" "${prefix}" at)
      if(at EQUAL 0)
        set(ok TRUE)
      endif()
    endforeach()
    if(NOT ok)
      list(APPEND failures "${source} includes \"${header}\", which its layer may not use")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "includes across layers:\n  ${text}")
endif()
file(TOUCH ${STAMP})
