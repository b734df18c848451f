# The Windows test program win_tests.exe and its helper programs, for the
# mingw build with SORVANE_WINDOWS_TESTS on; scripts/test-windows.sh runs
# them under Wine. GoogleTest comes from Debian's sources (package
# googletest), built here with the cross compiler.
option(SORVANE_WINDOWS_TESTS "Build the Windows test program" OFF)
if(NOT (WIN32 AND SORVANE_WINDOWS_TESTS))
  return()
endif()

set(SORVANE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${SORVANE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The shared fixtures (fake Blue Iris, fake overlay node), built anew for
# Windows.
file(GLOB WIN_FIXTURE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/*.cpp)
add_library(win_fixtures STATIC EXCLUDE_FROM_ALL ${WIN_FIXTURE_SOURCES})
target_include_directories(win_fixtures PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(win_fixtures PUBLIC sorvane_core)

# tests/windows/*_test.cpp make one program; every other .cpp there is a
# helper program of its own (a fake service, an argument echo), built with it.
file(GLOB WIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/*_test.cpp)
file(GLOB WIN_HELPER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/*.cpp)
list(REMOVE_ITEM WIN_HELPER_SOURCES ${WIN_TEST_SOURCES})

add_executable(win_tests EXCLUDE_FROM_ALL ${WIN_TEST_SOURCES})
target_include_directories(win_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/windows)
target_link_libraries(win_tests PRIVATE win_fixtures gtest gtest_main gmock shell32)
target_compile_options(win_tests PRIVATE -Wall -Wextra)
# Large test files outgrow the default object format's section limit.
target_compile_options(win_tests PRIVATE -Wa,-mbig-obj)
target_compile_options(win_fixtures PRIVATE -Wa,-mbig-obj)

foreach(src IN LISTS WIN_HELPER_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} EXCLUDE_FROM_ALL ${src})
  target_link_libraries(${name} PRIVATE sorvane_core shell32 advapi32)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  add_dependencies(win_tests ${name})
endforeach()
