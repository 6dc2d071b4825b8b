# Writes ${SITE}/files.json: the size and SHA-256 of each file of the program that the page
# fetches (vornikel.js, vornikel.wasm, vornikel.data). The page checks what arrives against
# it before it offers Play, so a file cut short or from another build is named at once
# instead of failing inside the program. Run as: cmake -DSITE=<folder> -P web_files_manifest.cmake
if(NOT SITE)
  message(FATAL_ERROR "web_files_manifest.cmake: SITE must name the site folder")
endif()
set(entries "")
foreach(name vornikel.js vornikel.wasm vornikel.data)
  if(NOT EXISTS ${SITE}/${name})
    message(FATAL_ERROR "web_files_manifest.cmake: ${SITE}/${name} is missing")
  endif()
  file(SIZE ${SITE}/${name} size)
  file(SHA256 ${SITE}/${name} digest)
  list(APPEND entries "    \"${name}\": {\"size\": ${size}, \"sha256\": \"${digest}\"}")
endforeach()
list(JOIN entries ",\n" body)
set(text "{\n  \"files\": {\n${body}\n  }\n}\n")
# Rewritten only when it changes, so an unchanged build leaves the site's dates alone.
set(old "")
if(EXISTS ${SITE}/files.json)
  file(READ ${SITE}/files.json old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${SITE}/files.json "${text}")
endif()
