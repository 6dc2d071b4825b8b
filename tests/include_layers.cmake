# The floors of src/, lowest first: a folder includes only headers of its own folder or of
# a folder on a lower floor, so that the layers depend downwards only. This list is the
# one statement of the order; the build and docs/developing.md refer to it.
#   platform <- audio <- shell <- mesh <- assets, blob, capture, solid <- scenes <- app
# (mesh includes nothing of the others; it sits below solid and blob, which use it).
#
# A folder's subfolders are its backend variants (platform/sdl, platform/win32,
# platform/web, capture/web, ...; the build picks them): a variant's headers are included
# only inside its own folder (a subsystem's top may include them, its other variants and
# every other folder may not), so nothing above src/platform sees a backend and no backend
# sees another.
#
# Run as: cmake -DSOURCE_DIR=<src> -P include_layers.cmake
set(floors platform audio shell mesh "assets blob capture solid" scenes app)

set(floor 0)
foreach(names IN LISTS floors)
  separate_arguments(names)
  foreach(name IN LISTS names)
    set(floor_of_${name} ${floor})
  endforeach()
  math(EXPR floor "${floor} + 1")
endforeach()

set(faults "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
    continue()
  endif()
  if(NOT DEFINED floor_of_${folder})
    string(APPEND faults "\n  src/${folder}/: a folder with no floor in tests/include_layers.cmake")
    continue()
  endif()
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
    file(RELATIVE_PATH inside ${SOURCE_DIR}/${folder} ${source})
    set(own_variant "")
    if(inside MATCHES "^([A-Za-z0-9_]+)/")
      set(own_variant ${CMAKE_MATCH_1})
    endif()
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/.*" "\\1" target "${line}")
      file(RELATIVE_PATH shown ${SOURCE_DIR}/.. ${source})
      set(variant "")
      if(line MATCHES "#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/([A-Za-z0-9_]+)/")
        set(variant ${CMAKE_MATCH_1})
      endif()
      if(variant AND NOT target STREQUAL folder)
        string(APPEND faults "\n  ${shown}: includes ${target}/${variant}/, a backend variant of another folder")
        continue()
      endif()
      if(variant AND own_variant AND NOT variant STREQUAL own_variant)
        string(APPEND faults "\n  ${shown}: ${folder}/${own_variant}/ includes ${target}/${variant}/, another backend")
        continue()
      endif()
      if(target STREQUAL folder)
        continue()
      endif()
      if(NOT DEFINED floor_of_${target})
        string(APPEND faults "\n  ${shown}: includes ${target}/, which is no folder of src/")
      elseif(NOT floor_of_${target} LESS floor_of_${folder})
        string(APPEND faults "\n  ${shown}: ${folder}/ includes ${target}/, which is not below it")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the layer order:${faults}")
endif()
