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

# kavex_test(<subsystem> DEPS <targets>...)
# Builds every .cpp of tests/<subsystem>/ into one executable test_<subsystem>
# and registers each GoogleTest case with CTest.
function(kavex_test subsystem)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  string(REPLACE "/" "_" exe "test_${subsystem}")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${exe} ${sources})
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE ${K_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${exe} PRIVATE
    KAVEX_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    KAVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  kavex_warnings_as_errors(${exe})
  gtest_discover_tests(${exe}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
