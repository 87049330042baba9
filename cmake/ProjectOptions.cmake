# Warnings for the project's own code; third-party headers come in as SYSTEM.
add_compile_options(-Wall -Wextra)

# Sanitizer builds for local runs: -DSANITIZE=address (ASan+UBSan) or thread.
set(SANITIZE "" CACHE STRING "address or thread")
if(SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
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

# GoogleTest executable registered with CTest, one CTest entry per test case.
function(project_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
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
