# The browser's GL layer maps every GL function the program calls to a function of its own
# (the "#define glX ffglX" lines of src/platform/web/gl_web.h); a call it does not map
# builds on Linux and Windows and fails only when the browser program links, or bypasses
# the layer. This check names each GL call of the code the browser build compiles (every
# folder of src/ but the platform's, with its web variant folders) that the layer lacks.
#
# Run as: cmake -DSOURCE_DIR=<src> -P gl_web_calls.cmake
set(layer_header ${SOURCE_DIR}/platform/web/gl_web.h)
if(NOT EXISTS ${layer_header})
  message(FATAL_ERROR "${layer_header} is missing")
endif()
file(STRINGS ${layer_header} mapped REGEX "^#define gl[A-Za-z0-9_]+ ffgl")
set(layer_names "")
foreach(line IN LISTS mapped)
  string(REGEX REPLACE "^#define (gl[A-Za-z0-9_]+) .*" "\\1" name "${line}")
  list(APPEND layer_names ${name})
endforeach()
# The layer's own functions for the backend and the capture (glWebInit, glWebPresent, ...).
file(STRINGS ${layer_header} declared REGEX "^[A-Za-z].* gl[A-Za-z0-9_]+\\(")
foreach(line IN LISTS declared)
  string(REGEX REPLACE "^[A-Za-z].* (gl[A-Za-z0-9_]+)\\(.*" "\\1" name "${line}")
  list(APPEND layer_names ${name})
endforeach()
if(NOT layer_names)
  message(FATAL_ERROR "no '#define glX ffglX' line in ${layer_header}: the check cannot read the layer's list")
endif()

# The web build's variant folders of a subsystem (the top CMakeLists.txt's
# VORNIKEL_BACKEND_FOLDERS for the browser).
set(web_variants web posix)
set(sources "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(folder IN LISTS folders)
  if(folder STREQUAL "platform" OR NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
    continue()
  endif()
  file(GLOB found ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND sources ${found})
  foreach(variant IN LISTS web_variants)
    file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/${variant}/*.h ${SOURCE_DIR}/${folder}/${variant}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
endforeach()

set(faults "")
set(calls 0)
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "gl[A-Z][A-Za-z0-9_]*[ \t]*\\(")
  file(RELATIVE_PATH shown ${SOURCE_DIR}/.. ${source})
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "//.*$" "" code "${line}")
    # A name after "::", "." or "->" is no GL call (platform::glContextCurrent()).
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_:.>])gl[A-Z][A-Za-z0-9_]*[ \t]*\\(" found "${code}")
    foreach(call IN LISTS found)
      string(REGEX REPLACE "^[^g]*(gl[A-Za-z0-9_]+).*" "\\1" name "${call}")
      math(EXPR calls "${calls} + 1")
      list(FIND layer_names ${name} at)
      if(at EQUAL -1 AND NOT faults MATCHES "${shown}: ${name}\n")
        string(APPEND faults "  ${shown}: ${name}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(calls EQUAL 0)
  message(FATAL_ERROR "found no GL call under ${SOURCE_DIR}: the check reads the wrong folder")
endif()
if(faults)
  message(FATAL_ERROR "GL calls the browser's layer does not have (add them to the layer, "
                      "src/platform/web/gl_web.h and its gl_*.cpp, or draw without them):\n${faults}")
endif()
message(STATUS "every one of ${calls} GL calls outside src/platform/ is in the browser's layer")
