# The browser build's static site, in ${CMAKE_BINARY_DIR}/site: index.html, page.js,
# page_logic.js (its pure parts), site_files.js, audio_worklet.js (the sound's queue, on
# the audio thread and the page's), gpu_context.js (the page's side of a lost WebGL
# context), resolution.js (the drawing buffer's adaptive resolution) and controls.js (the
# timeline and the address) from web/,
# vornikel.js and vornikel.wasm (the program), vornikel.data (zene.ogg and data/
# packaged for the program's file system), files.json (the sizes and SHA-256 digests of
# those three, which the page checks), loading.png (the loading picture, which the page
# shows before the program runs) and README.txt (for whoever puts the site on a server).
# Any static web server can serve it as it is.
set(VORNIKEL_SITE_DIR ${CMAKE_BINARY_DIR}/site)
set(VORNIKEL_HOST_RUN_DIR "" CACHE PATH "Run folder of the host build that holds data/ and zene.ogg")
if(NOT VORNIKEL_HOST_RUN_DIR OR NOT EXISTS ${VORNIKEL_HOST_RUN_DIR}/zene.ogg)
  message(FATAL_ERROR "VORNIKEL_HOST_RUN_DIR must name a host build's run folder with zene.ogg and data/ "
                      "(scripts/build_web.sh sets it)")
endif()

# The program's functions that the page and the backend's JavaScript call: the hook list at
# the top of the backend's JavaScript library is the one list of them, read from there.
set(vornikel_web_library ${PROJECT_SOURCE_DIR}/src/platform/web/library_vornikel.js)
file(STRINGS ${vornikel_web_library} export_lines REGEX "^//   _vornikelWeb[A-Za-z]+")
set(vornikel_web_exports _main)
foreach(line IN LISTS export_lines)
  string(REGEX MATCHALL "_vornikelWeb[A-Za-z]+" names "${line}")
  list(APPEND vornikel_web_exports ${names})
endforeach()
list(REMOVE_DUPLICATES vornikel_web_exports)
list(JOIN vornikel_web_exports "," vornikel_web_exports)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vornikel_web_library})

set_target_properties(vornikel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VORNIKEL_SITE_DIR} SUFFIX ".js")
target_link_options(vornikel PRIVATE
  # A factory (createVornikel) that the page calls once per run, so that a replay starts
  # from fresh memory; main runs when the page calls callMain, after the click.
  -sMODULARIZE=1 -sEXPORT_NAME=createVornikel -sINVOKE_RUN=0 -sEXIT_RUNTIME=1
  -sENVIRONMENT=web
  "-sEXPORTED_RUNTIME_METHODS=[callMain,ccall]"
  "-sEXPORTED_FUNCTIONS=[${vornikel_web_exports}]"
  # The blocking main loop stays: the platform's swaps and sleeps give the browser its turn.
  # Only what calls down to a swap or a sleep directly is instrumented (asyncify's cost in
  # every function with an indirect call, such as the blobs' virtual fields, is large).
  # The capture loop draws through a function pointer; a capture's swaps do not suspend.
  -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 "-sASYNCIFY_IMPORTS=[webWaitForFrame]"
  -sASYNCIFY_IGNORE_INDIRECT=1
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  "SHELL:--preload-file ${VORNIKEL_HOST_RUN_DIR}/zene.ogg@/zene.ogg"
  "SHELL:--preload-file ${VORNIKEL_HOST_RUN_DIR}/data@/data")
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-web.txt.in ${VORNIKEL_SITE_DIR}/README.txt @ONLY)

# The packaged files are part of the link: a changed data file packs them again.
file(GLOB vornikel_packed_files CONFIGURE_DEPENDS ${VORNIKEL_HOST_RUN_DIR}/data/*)
set_property(TARGET vornikel APPEND PROPERTY LINK_DEPENDS ${VORNIKEL_HOST_RUN_DIR}/zene.ogg ${vornikel_packed_files})

add_custom_target(site ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/web/index.html
          ${PROJECT_SOURCE_DIR}/web/page.js ${PROJECT_SOURCE_DIR}/web/page_logic.js
          ${PROJECT_SOURCE_DIR}/web/site_files.js ${PROJECT_SOURCE_DIR}/web/audio_worklet.js
          ${PROJECT_SOURCE_DIR}/web/gpu_context.js ${PROJECT_SOURCE_DIR}/web/resolution.js
          ${PROJECT_SOURCE_DIR}/web/controls.js ${VORNIKEL_SITE_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VORNIKEL_HOST_RUN_DIR}/data/precalc.png
          ${VORNIKEL_SITE_DIR}/loading.png
  COMMAND ${CMAKE_COMMAND} -DSITE=${VORNIKEL_SITE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/web_files_manifest.cmake
  DEPENDS vornikel ${PROJECT_SOURCE_DIR}/web/index.html ${PROJECT_SOURCE_DIR}/web/page.js
          ${PROJECT_SOURCE_DIR}/web/site_files.js ${PROJECT_SOURCE_DIR}/web/page_logic.js
          ${PROJECT_SOURCE_DIR}/cmake/web_files_manifest.cmake
          ${PROJECT_SOURCE_DIR}/web/audio_worklet.js ${PROJECT_SOURCE_DIR}/web/gpu_context.js
          ${PROJECT_SOURCE_DIR}/web/resolution.js ${PROJECT_SOURCE_DIR}/web/controls.js
  COMMENT "Writing the site"
  VERBATIM)
