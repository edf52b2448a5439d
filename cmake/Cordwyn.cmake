# Helpers shared by every library folder.

# Warnings are errors on our own code only.
function(cordwyn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# cordwyn_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per source folder; its folder's parent is on the include
# path so code includes "platform/Places.h", "foundation/QCError.h", ...
function(cordwyn_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  cordwyn_warnings(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# cordwyn_test(NAME [WIDGETS] SOURCES ... LIBS ...)
# A GoogleTest binary whose main (cordwyn_testmain) gives every test process a
# fresh temporary home and a Qt application object (QApplication with WIDGETS). Each test case is its own
# ctest entry, so cases run in parallel and never share a home.
function(cordwyn_test name)
  if(NOT CORDWYN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  cordwyn_warnings(${name})
  set(main cordwyn_testmain)
  if(ARG_WIDGETS)
    set(main cordwyn_testmain_widgets)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${main} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# cordwyn_bench(NAME SOURCES ... LIBS ...): a Google Benchmark binary (built, not run by CI).
function(cordwyn_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  cordwyn_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
