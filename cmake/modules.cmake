# One static library per source folder: chorwell_<name> holds src/<name>/*.cpp and
# links the modules it builds on. A folder without sources yet becomes an interface library.
function(chorwell_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  if(srcs)
    add_library(chorwell_${name} STATIC ${srcs})
    target_include_directories(chorwell_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(chorwell_${name} PUBLIC ${M_DEPS})
  else()
    add_library(chorwell_${name} INTERFACE)
    target_include_directories(chorwell_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(chorwell_${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# One test program per folder of tests/: chorwell_<name>_tests from tests/<name>/*.cpp (the tests
# and the fixtures they share).
function(chorwell_tests name)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(chorwell_${name}_tests ${srcs})
  target_link_libraries(chorwell_${name}_tests PRIVATE ${T_DEPS} chorwell_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(chorwell_${name}_tests PRIVATE
    CHORWELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    CHORWELL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(chorwell_${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
endfunction()
