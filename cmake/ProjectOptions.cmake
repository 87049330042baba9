# Warnings for the project's own code; third-party headers come in as SYSTEM.
add_compile_options(-Wall -Wextra)

# Every module's floor, and the check of its links (cmake/Floors.cmake).
include(Floors)

# Sanitizer builds for local runs (scripts/sanitize): -DSANITIZE=address
# (ASan+UBSan) or thread. Every test CTest runs gets the suppressions of
# third-party libraries (lsan-suppressions.txt, tsan-suppressions.txt), and a
# UBSan finding ends it as an ASan one does, so that the test fails; a test
# program run by hand needs the same in its environment
# (LSAN_OPTIONS=suppressions=<file>, UBSAN_OPTIONS=halt_on_error=1 or
# TSAN_OPTIONS=suppressions=<file>).
set(SANITIZE "" CACHE STRING "address or thread")
if(SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # libgomp (under Qt's libb2) loses what its initializer allocated when it
  # is unloaded, as it is with the controller in a program that has no Qt of
  # its own (desk-demo); once it is gone the leak has no name to suppress by.
  # So every program of this build keeps it loaded from the start.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--push-state,--no-as-needed -lgomp -Wl,--pop-state")
  set(sanitizer_options
      "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan-suppressions.txt"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
elseif(SANITIZE STREQUAL "thread")
  # Every test program gets a clone that keeps QProcess from blinding TSan
  # (the file says how).
  add_library(tsan_clone_as_fork OBJECT ${CMAKE_CURRENT_LIST_DIR}/tsan-clone-as-fork.c)
  project_floor(platform TARGETS tsan_clone_as_fork)
  # TSan ends a program that unloads a library its suppressions leave out
  # (Qt, whose calls it does not follow, with glib under it); a program
  # without Qt of its own unloads it with the controller (desk-demo). So
  # every program of this build keeps Qt loaded from the start.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--push-state,--no-as-needed -lQt6Widgets -Wl,--pop-state")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
  set(sanitizer_options "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan-suppressions.txt")
endif()
if(sanitizer_options)
  # Options already in the environment (scripts/sanitize's) come after ours.
  set(sanitizer_env ${CMAKE_BINARY_DIR}/sanitizer-environment.cmake)
  file(WRITE ${sanitizer_env} "")
  foreach(option IN LISTS sanitizer_options)
    string(REGEX MATCH "^[A-Z_]+" variable "${option}")
    string(REGEX REPLACE "^[A-Z_]+=" "" value "${option}")
    file(APPEND ${sanitizer_env} "set(ENV{${variable}} \"${value}:\$ENV{${variable}}\")\n")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${sanitizer_env})
endif()

# Coverage-guided fuzzing (scripts/fuzz): every object is instrumented for
# libFuzzer and runs under ASan and UBSan, and UBSan findings end the run so
# that the fuzzer keeps them.
option(PROJECT_FUZZ "Build the libFuzzer harnesses under fuzz/ (clang only)" OFF)
if(PROJECT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PROJECT_FUZZ needs clang (CC=clang-14 CXX=clang++-14); scripts/fuzz sets it up")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  # The usual libFuzzer signal for code whose deliberate cost would bury the
  # parser under test, such as password hashing (see PasswordHash.cpp).
  add_compile_definitions(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
  add_link_options(-fsanitize=address,undefined)
endif()

# A shared library with C exports: only the names in its version script are
# exported, nothing of the C++ runtime or of the project's internals.
function(project_export_only target version_script)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${version_script})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${version_script} -Wl,--no-undefined)
endfunction()

# A deliverable with C exports only (Quillon, Mosaicor, Maskwell):
#   project_add_c_library(<Name> CORE <object library> MAP <version script>
#                         EXPORTS <name>...)
# Its code is the OBJECT library CORE, compiled once: the shared library,
# the white-box tests and the benchmarks link the same objects. CORE gets
# the arithmetic every image library keeps (no fused multiply-add, no
# reassociation; -O3 outside Debug builds so that the per-sample loops are
# vectorised) and hidden symbols; lib<Name>.so exports exactly EXPORTS
# (its version script), which the test <name>_exports_only checks.
function(project_add_c_library name)
  cmake_parse_arguments(ARG "" "CORE;MAP" "EXPORTS" ${ARGN})
  target_compile_options(${ARG_CORE} PRIVATE -ffp-contract=off -fno-fast-math $<$<NOT:$<CONFIG:Debug>>:-O3>)
  set_target_properties(${ARG_CORE} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  add_library(${name} SHARED)
  target_link_libraries(${name} PRIVATE ${ARG_CORE})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name})
  project_export_only(${name} ${ARG_MAP})
  project_floor(acq-deliverable TARGETS ${name})
  string(TOLOWER ${name} lower)
  list(JOIN ARG_EXPORTS "," expected)
  add_test(NAME ${lower}_exports_only
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}> -DEXPECTED=${expected}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endfunction()

# The environment every test runs in: offscreen Qt, screenshots in one
# folder of the build that runs the tests, program logs in each test's own
# working folder (testing/BuildPaths.h, platform/Folders.h) -- named here,
# never compiled into a test. A test that sets ENVIRONMENT itself starts
# from this list.
set(PROJECT_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;NORVIK_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;NORVIK_LOG_DIR=logs")

# GoogleTest executable registered with CTest, one CTest entry per test case.
function(project_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # A test stands on its module's floor and may link the test fixtures.
  set_target_properties(${name} PROPERTIES PROJECT_TEST TRUE)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  if(TARGET tsan_clone_as_fork)
    target_link_libraries(${name} PRIVATE tsan_clone_as_fork)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # The tests' environment, set once they are known (gtest_discover_tests
  # passes only one value per property).
  set(environment_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${environment_file}
       "if(${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${PROJECT_TEST_ENVIRONMENT}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_file})
endfunction()

# Module folders (paths from the top, e.g. testing/emulated_reader) left out
# of a local build while someone else is working on them.
set(PROJECT_SKIP "" CACHE STRING "Module folders to leave out")

# Adds every child folder of the current one that has a CMakeLists.txt, in
# name order; a parent folder that only groups modules needs nothing else.
function(project_add_child_folders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${child})
    if(rel IN_LIST PROJECT_SKIP)
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# project_depend_if_built(<target> <dependency>...): <target> is built after
# each dependency that this build has (a partial PROJECT_PARTS may lack the
# libraries a program only loads at run time).
function(project_depend_if_built target)
  foreach(dependency IN LISTS ARGN)
    if(TARGET ${dependency})
      add_dependencies(${target} ${dependency})
    endif()
  endforeach()
endfunction()
