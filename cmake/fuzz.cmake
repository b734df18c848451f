# libFuzzer targets, built only in a clang build of their own
# (scripts/test-fuzz.sh configures it with -DSORVANE_FUZZ=ON). Each target
# links just the sources it exercises, compiled with the fuzzer's coverage and
# the address and undefined-behaviour checks, so the overlay binding and the
# rest of the program stay out of that build.
option(SORVANE_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(NOT SORVANE_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "SORVANE_FUZZ needs clang (libFuzzer)")
endif()

set(FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

add_library(fuzz_core STATIC
  src/http/basic_auth.cpp src/http/headers.cpp src/http/router.cpp src/http/error.cpp src/http/wire.cpp
  src/util/base64.cpp src/util/utf8.cpp
  src/json/reader.cpp src/json/writer.cpp
  src/admin/mask.cpp src/admin/query.cpp
  src/admin_write/set_body.cpp)
target_include_directories(fuzz_core PUBLIC src)
target_compile_options(fuzz_core PUBLIC ${FUZZ_FLAGS})
target_link_libraries(fuzz_core PUBLIC Boost::headers nlohmann_json::nlohmann_json PkgConfig::RE2)

file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS tests/fuzz/*_fuzz.cpp)
foreach(src ${FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE fuzz_core)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
