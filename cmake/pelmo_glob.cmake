# Each library is every .cpp below its folder, so adding a file needs no CMake edit. Files below a
# `tools/` folder are programs of their own (they have a main()) and never go into the library.
function(pelmo_library name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/tools/")
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/stub_${name}.cpp)
    file(WRITE ${stub} "")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  pelmo_warnings(${name})
endfunction()

# Our own targets build warning-free: every warning is an error (PELMO_WERROR=OFF to look past them).
function(pelmo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12/13 report a false overlap inside libstdc++'s own string concatenation once it is inlined
  # (-Wrestrict on "literal" + std::string, GCC bug 105329); the diagnostic says nothing about our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 14)
    target_compile_options(${target} PRIVATE -Wno-restrict)
    # And, at -O2 and above, a possibly uninitialised member inside std::variant's own storage once a
    # variant holding shared pointers is moved and inlined (GCC bugs 80635, 105562).
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(PELMO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Compiles `file` into `target` as resources::<symbol> (a std::string_view over its bytes).
function(pelmo_embed target symbol file)
  set(out ${CMAKE_BINARY_DIR}/resources/${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol} -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# Header-only libraries of the build machine (folders below /usr/include: rapidjson, fast_float, …) for
# `target`. A native build finds them on its default path; the browser build must not search the host's
# /usr/include (its C library headers would shadow Emscripten's), so it sees only these folders, through
# links in the build tree.
function(pelmo_host_headers target)
  foreach(dir ${ARGN})
    if(NOT EXISTS /usr/include/${dir})
      message(FATAL_ERROR "/usr/include/${dir} is missing: run ./scripts/setup")
    endif()
    if(EMSCRIPTEN)
      set(link ${CMAKE_BINARY_DIR}/host-include/${dir})
      if(NOT EXISTS ${link})
        file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-include)
        file(CREATE_LINK /usr/include/${dir} ${link} SYMBOLIC)
      endif()
    endif()
  endforeach()
  if(EMSCRIPTEN)
    target_include_directories(${target} SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/host-include)
  endif()
endfunction()
