# velmora_library(<name> [DEPS <targets>...])
# One static library per folder, made of every .cpp in it.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# velmora_tests(<library> [DEPS <targets>...])
# One test executable per library, made of every .cpp in the calling folder,
# each test labelled with the library's name. Suites whose name contains
# "MariaDb" need the server of scripts/dbserver.sh and are labelled mariadb too.
function(velmora_tests library)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target ${library}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${library} ${ARG_DEPS} velmora_test_support
    GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    VELMORA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${target}
    TEST_FILTER "-*MariaDb*"
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${library}")
  gtest_discover_tests(${target}
    TEST_FILTER "*MariaDb*"
    TEST_LIST ${target}_MARIADB_TESTS
    DISCOVERY_TIMEOUT 120)
  # Discovery passes properties through a list that splits on ";", so the second
  # label is set by a script that ctest runs after the discovered tests are defined.
  # The server's tables and logs are shared, so its tests run one at a time.
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_mariadb_labels.cmake)
  file(WRITE ${label_script}
    "if(${target}_MARIADB_TESTS)\n"
    "  set_tests_properties(\${${target}_MARIADB_TESTS} PROPERTIES LABELS \"${library};mariadb\"\n"
    "    RESOURCE_LOCK velmora_mariadb)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# velmora_window_tests(<target> <prefix> [SCREEN <WxHxD>] [TIMEOUT <s>] [WITH_OPENBOX]
#                      [RESOURCE_LOCK <name>] [LABELS <labels>...] CASES <Suite.Case>...)
# Each case of a window test binary as a test of its own, named <prefix>.<case>, on a virtual
# display of its own (tests/support/xvfb_display.sh): a terminated message loop stays
# terminated, and tests started together never share a display. WITH_OPENBOX registers each
# case again under a window manager (with_openbox.sh beside the caller), as
# <prefix>_openbox.<case>.
function(velmora_window_tests target prefix)
  cmake_parse_arguments(ARG "WITH_OPENBOX" "SCREEN;TIMEOUT;RESOURCE_LOCK" "LABELS;CASES" ${ARGN})
  if(NOT ARG_SCREEN)
    set(ARG_SCREEN 1024x768x24)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  set(display bash ${PROJECT_SOURCE_DIR}/tests/support/xvfb_display.sh ${ARG_SCREEN})
  foreach(case ${ARG_CASES})
    set(names ${prefix}.${case})
    add_test(NAME ${prefix}.${case} COMMAND ${display} $<TARGET_FILE:${target}> --gtest_filter=${case})
    if(ARG_WITH_OPENBOX)
      list(APPEND names ${prefix}_openbox.${case})
      add_test(NAME ${prefix}_openbox.${case} COMMAND ${display}
        bash ${CMAKE_CURRENT_SOURCE_DIR}/with_openbox.sh $<TARGET_FILE:${target}> --gtest_filter=${case})
    endif()
    set_tests_properties(${names} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_RESOURCE_LOCK)
      set_tests_properties(${names} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
  endforeach()
endfunction()
