# pugixml for the browser build. Debian packages pugixml as a compiled library only, which cannot link
# into WebAssembly, so scripts/setup unpacks Debian's source package of the same version and the browser
# build compiles its one source file.
set(PELMO_PUGIXML_SOURCE /usr/local/src/pelmo/pugixml CACHE PATH "Unpacked pugixml source (scripts/setup)")
if(NOT EXISTS ${PELMO_PUGIXML_SOURCE}/src/pugixml.cpp)
  message(FATAL_ERROR "no pugixml source at ${PELMO_PUGIXML_SOURCE}: run ./scripts/setup")
endif()
add_library(pelmo_pugixml STATIC ${PELMO_PUGIXML_SOURCE}/src/pugixml.cpp)
target_include_directories(pelmo_pugixml SYSTEM PUBLIC ${PELMO_PUGIXML_SOURCE}/src)
