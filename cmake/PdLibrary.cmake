# pd_layer_library(NAME DIRS dir... LINKS lib...): a static library of every .cpp below the given folders
# (src/ is the include root). A layer without sources yet becomes an interface library so the build stays whole.
function(pd_layer_library name)
  cmake_parse_arguments(PD "" "" "DIRS;LINKS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS PD_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${PD_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${PD_LINKS})
  endif()
endfunction()

# pd_test_suite(NAME DIR): one GoogleTest program of every .cpp below tests/DIR, registered with CTest one test
# per GoogleTest suite, named after the suite. Suites whose name ends in "Concurrency" are the ones the
# ThreadSanitizer run picks.
function(pd_test_suite name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  if(TARGET pdtestsupport)
    target_link_libraries(${name} PRIVATE pdtestsupport)
  endif()
  target_compile_definitions(${name} PRIVATE
    PD_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PD_BINARY_DIR="${CMAKE_BINARY_DIR}"
    PD_GATEWAY_EXE="$<TARGET_FILE:pdopcclient>")
  # One CTest test per GoogleTest suite (see PdRegisterSuites.cmake), listed each time the program is linked.
  # The time-out is per suite and generous: it only catches a hung program, also under the sanitizers on a
  # loaded two-core machine.
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D CTEST_FILE=${suites_file}
            -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -D TIMEOUT=1500 -D FIXTURES=PeerPki
            -P ${CMAKE_SOURCE_DIR}/cmake/PdRegisterSuites.cmake
    BYPRODUCTS ${suites_file} VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${suites_file}]==])\n"
    "  include([==[${suites_file}]==])\n"
    "else()\n"
    "  add_test([=[${name}_NOT_BUILT]=] [=[${name}_NOT_BUILT]=])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
