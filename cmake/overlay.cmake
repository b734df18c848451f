# The overlay binding: the Go package in overlay/ built as a C archive with
# its header, linked into sorvane_core. Go caches its own build, so a rebuild
# after a change of a .go file is quick.
find_program(GO_EXECUTABLE go REQUIRED)

set(SVO_SRC ${CMAKE_SOURCE_DIR}/overlay)
set(SVO_OUT ${CMAKE_BINARY_DIR}/overlay)
set(SVO_LIB ${SVO_OUT}/libsvo.a)
file(GLOB SVO_GO_SOURCES CONFIGURE_DEPENDS ${SVO_SRC}/*.go)

set(SVO_GO_ENV CGO_ENABLED=1 "GOFLAGS=-trimpath -buildvcs=false")
if("$ENV{HOME}" STREQUAL "" AND "$ENV{GOCACHE}" STREQUAL "")
  # Go keeps its caches under HOME; without one, in the build tree.
  list(APPEND SVO_GO_ENV GOCACHE=${CMAKE_BINARY_DIR}/go/cache GOPATH=${CMAKE_BINARY_DIR}/go/path)
endif()
if(WIN32)
  list(APPEND SVO_GO_ENV GOOS=windows GOARCH=amd64 CC=${CMAKE_C_COMPILER})
endif()

add_custom_command(
  OUTPUT ${SVO_LIB} ${SVO_OUT}/libsvo.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SVO_OUT}
  COMMAND ${CMAKE_COMMAND} -E env ${SVO_GO_ENV}
          ${GO_EXECUTABLE} build -buildmode=c-archive -o ${SVO_LIB} .
  WORKING_DIRECTORY ${SVO_SRC}
  DEPENDS ${SVO_GO_SOURCES} ${SVO_SRC}/svo.h ${SVO_SRC}/go.mod ${SVO_SRC}/go.sum
  COMMENT "Building the overlay binding (Go, tsnet)"
  VERBATIM)
add_custom_target(svo_archive DEPENDS ${SVO_LIB})

add_library(svo STATIC IMPORTED GLOBAL)
set_target_properties(svo PROPERTIES IMPORTED_LOCATION ${SVO_LIB})
add_dependencies(svo svo_archive)

# The header is generated: sorvane_core's sources wait for the archive.
add_dependencies(sorvane_core svo_archive)
target_include_directories(sorvane_core PUBLIC ${SVO_OUT} ${SVO_SRC})
if(WIN32)
  target_link_libraries(sorvane_core PUBLIC svo ws2_32 winmm ntdll userenv bcrypt iphlpapi)
else()
  target_link_libraries(sorvane_core PUBLIC svo Threads::Threads ${CMAKE_DL_LIBS} resolv)
endif()
