# Helpers shared by every subsystem folder.
#
# A subsystem folder holds its own CMakeLists.txt that calls kavex_library();
# every .cpp file below the folder belongs to that library, so adding a source
# file needs no change to any CMakeLists.txt.

function(kavex_add_subsystem dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# kavex_warnings_as_errors(<target>...)
# Every target builds without warnings: a warning fails the build of the
# engine libraries, the programs and the tests alike.
function(kavex_warnings_as_errors)
  if(KAVEX_WERROR)
    foreach(target ${ARGN})
      target_compile_options(${target} PRIVATE -Werror)
    endforeach()
  endif()
endfunction()

# kavex_precompile(<target> <header>...)
# With KAVEX_PRECOMPILE_HEADERS, the target parses the given outside headers
# once instead of once for every source file: GoogleTest's and Qt's widget
# headers take more of a test's or a page's compile than its own code.
# Every source of the target sees them first, so a new source file needs
# nothing. Left off for a build with a warm compiler cache: ccache does not
# cache a compile that reads a precompiled header.
function(kavex_precompile target)
  if(KAVEX_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# The Qt widget headers most of the pages, the shell and their tests use.
set(KAVEX_WIDGET_HEADERS
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDialogButtonBox> <QGridLayout>
    <QGroupBox> <QLabel> <QLineEdit> <QPushButton> <QRadioButton> <QVBoxLayout> <QString>)

# kavex_library(<name> [DEPS <targets>...])
function(kavex_library name)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${K_DEPS})
  kavex_warnings_as_errors(${name})
endfunction()

# kavex_regex_sources(<out> <sources>...)
# The sources that use std::regex, directly or through a test header that
# does. GCC's optimiser, with the sanitizers, reports std::regex's own
# members inside the standard headers as maybe used uninitialised: a false
# alarm of the compiler that these sources alone are spared.
function(kavex_regex_sources out)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.h)
  set(users "<regex>")
  set(grown TRUE)
  while(grown)
    set(grown FALSE)
    foreach(header ${headers})
      get_filename_component(name ${header} NAME)
      if(name IN_LIST users)
        continue()
      endif()
      file(READ ${header} text)
      foreach(used ${users})
        string(FIND "${text}" "${used}" at)
        if(NOT at EQUAL -1)
          list(APPEND users ${name})
          set(grown TRUE)
          break()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(found "")
  foreach(source ${ARGN})
    file(READ ${source} text)
    foreach(used ${users})
      string(FIND "${text}" "${used}" at)
      if(NOT at EQUAL -1)
        list(APPEND found ${source})
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(KAVEX_SUITE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KavexSuiteTests.cmake)

# kavex_test(<subsystem> DEPS <targets>... [ALONE <sources>...] [SLOW <suites>...])
# Builds every .cpp of tests/<subsystem>/ into one executable test_<subsystem>
# and registers each GoogleTest case (or, with KAVEX_TEST_PER_SUITE, each
# suite; with KAVEX_TEST_WHOLE, the whole program, shuffled) with CTest. With KAVEX_UNITY_TESTS the sources compile in batches;
# the ALONE ones, whose file-local helpers share a name with another file's,
# compile on their own. The cases of the SLOW suites (those that take half a
# minute or more in a sanitizer build) carry the CTest label `slow`, so a
# quick round while working can leave them out with `ctest -LE slow`; CI runs
# them all.
function(kavex_test subsystem)
  cmake_parse_arguments(K "" "" "DEPS;ALONE;SLOW" ${ARGN})
  string(REPLACE "/" "_" exe "test_${subsystem}")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${exe} ${sources})
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE ${K_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  kavex_precompile(${exe} <gtest/gtest.h> <string> <vector>)
  if(KAVEX_UNITY_TESTS)
    # A test's fixtures live in an anonymous namespace; included into a
    # batch, GCC takes them for a header's and warns that the cases derived
    # from them have wider linkage, which is harmless here.
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    list(TRANSFORM K_ALONE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set_source_files_properties(${K_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
  endif()
  if(KAVEX_UNOPTIMISED_TESTS)
    # The tests' sources take most of a sanitizer build's compile time, and
    # optimising them gains little: the work they check runs in the
    # libraries.
    target_compile_options(${exe} PRIVATE -O0)
  endif()
  target_compile_definitions(${exe} PRIVATE
    KAVEX_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    KAVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  kavex_warnings_as_errors(${exe})
  if(KAVEX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    if(KAVEX_UNITY_TESTS)
      # A source with options of its own would be left out of the batches.
      target_compile_options(${exe} PRIVATE -Wno-maybe-uninitialized)
    else()
      kavex_regex_sources(regex_sources ${sources})
      set_source_files_properties(${regex_sources} PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
    endif()
  endif()
  if(KAVEX_TEST_WHOLE OR KAVEX_TEST_PER_SUITE)
    kavex_discover_suites(${exe} "${K_SLOW}")
  else()
    gtest_discover_tests(${exe}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    kavex_label_slow_cases(${exe} "${K_SLOW}")
  endif()
endfunction()

# Labels `slow` the discovered cases of <exe> that belong to one of the
# suites listed, once gtest_discover_tests' own file has registered them
# (its list of names is <exe>_TESTS).
function(kavex_label_slow_cases exe slow)
  if(NOT slow)
    return()
  endif()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_slow.cmake")
  file(WRITE "${file}"
"foreach(name IN LISTS ${exe}_TESTS)
  foreach(suite IN ITEMS ${slow})
    string(FIND \"\${name}\" \"\${suite}.\" at)
    if(at EQUAL 0)
      set_tests_properties(\"\${name}\" PROPERTIES LABELS slow)
    endif()
  endforeach()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# Registers one CTest test per GoogleTest suite of <exe> (with
# KAVEX_TEST_WHOLE one for the whole program, its cases shuffled with
# KAVEX_TEST_SHUFFLE_SEED), found when CTest starts (as
# gtest_discover_tests' PRE_TEST mode does), so a rebuilt executable's new
# suites are seen without configuring again.
function(kavex_discover_suites exe slow)
  set(whole_seed "")
  if(KAVEX_TEST_WHOLE)
    set(whole_seed "${KAVEX_TEST_SHUFFLE_SEED}")
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"if(EXISTS \"$<TARGET_FILE:${exe}>\")
  if(NOT EXISTS \"${base}_tests.cmake\" OR
     \"$<TARGET_FILE:${exe}>\" IS_NEWER_THAN \"${base}_tests.cmake\" OR
     \"${KAVEX_SUITE_SCRIPT}\" IS_NEWER_THAN \"${base}_tests.cmake\" OR
     \"${base}_include.cmake\" IS_NEWER_THAN \"${base}_tests.cmake\")
    set(KAVEX_EXE \"$<TARGET_FILE:${exe}>\")
    set(KAVEX_WORKDIR \"${CMAKE_CURRENT_BINARY_DIR}\")
    set(KAVEX_OUT \"${base}_tests.cmake\")
    set(KAVEX_ENVIRONMENT \"QT_QPA_PLATFORM=offscreen\")
    set(KAVEX_SLOW \"${slow}\")
    set(KAVEX_WHOLE_SEED \"${whole_seed}\")
    include(\"${KAVEX_SUITE_SCRIPT}\")
  endif()
  include(\"${base}_tests.cmake\")
else()
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
