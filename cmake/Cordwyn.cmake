# Helpers shared by every library folder.

# Warnings are errors on our own code only.
function(cordwyn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Sources are compiled in batches (unity builds): a batch parses the Qt, test
# and standard headers once and emits the inline code they instantiate once,
# instead of once per source. So a source's file-local names (its anonymous
# namespace, its statics) must not clash with those of the other sources of its
# library or test binary. Off, or a batch size of 1, builds each source alone.
option(CORDWYN_UNITY_BUILD "Compile each library's and test binary's sources in batches" ON)
set(CORDWYN_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per batch in a unity build (0: one batch per target)")

function(cordwyn_batch target)
  if(NOT CORDWYN_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CORDWYN_UNITY_BATCH_SIZE})
  # In a batch every source but the first is an included file, so GCC takes a
  # source's own types for types with internal linkage used in a header.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# cordwyn_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per source folder; its folder's parent is on the include
# path so code includes "platform/Places.h", "foundation/QCError.h", ...
function(cordwyn_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  cordwyn_warnings(${name})
  cordwyn_batch(${name})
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
  cordwyn_batch(${name})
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
