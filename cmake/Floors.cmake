# Floors: every module declares the floor it stands on, and a module links
# only modules on its own floor or below it. The check runs at the end of the
# configure (project_check_floors) and fails it on the first link that runs
# back up, on a link across the wall between the two products, and on a
# module that declares no floor.
#
#   project_floor(<floor>)                 every target of this folder
#   project_floor(<floor> TARGETS <t>...)  these targets (a deliverable
#                                          beside its subsystem's code)
#   project_floor(<floor> TEST_SUPPORT)    test fixtures of a product: only
#                                          tests may link them, and they may
#                                          link the shared fixtures
#
# The floors, each with the floors right below it (what lies below those is
# below it too):
#  - platform: the stand-ins both products use.
#  - the workstation: ws-foundation -> ws-dicom -> ws-database ->
#    ws-processing -> ws-document -> ws-archive-core, ws-burn-core,
#    ws-shell-servers; ws-controls -> ws-view (over ws-document too) ->
#    ws-archive-ui -> ws-burn-ui -> ws-shell-frame, ws-shell-pages ->
#    ws-shell-app.
#  - the acquisition side: acq-shared -> acq-subsystem -> acq-deliverable.
#    A deliverable never links another deliverable.
#  - testing: the fixtures both products' tests use; only tests and the top
#    floor link them.
#  - top: tools, benchmarks, fuzzing harnesses; each links one product.
#
# Tests (project_add_gtest) stand on their module's floor and may also link
# the fixtures.

# A folder without a floor of its own (a module's tests/ folder) stands on
# its parent's.
define_property(DIRECTORY PROPERTY PROJECT_FLOOR INHERITED
  BRIEF_DOCS "The floor of the targets of this folder" FULL_DOCS "See cmake/Floors.cmake.")
define_property(DIRECTORY PROPERTY PROJECT_TEST_SUPPORT INHERITED
  BRIEF_DOCS "The targets of this folder are test fixtures" FULL_DOCS "See cmake/Floors.cmake.")

set(PROJECT_FLOORS_BELOW_platform "")
set(PROJECT_FLOORS_BELOW_ws-foundation platform)
set(PROJECT_FLOORS_BELOW_ws-dicom ws-foundation)
set(PROJECT_FLOORS_BELOW_ws-database ws-dicom)
set(PROJECT_FLOORS_BELOW_ws-processing ws-database)
set(PROJECT_FLOORS_BELOW_ws-document ws-processing)
set(PROJECT_FLOORS_BELOW_ws-archive-core ws-document)
set(PROJECT_FLOORS_BELOW_ws-burn-core ws-document)
set(PROJECT_FLOORS_BELOW_ws-shell-servers ws-document)
set(PROJECT_FLOORS_BELOW_ws-controls platform)
set(PROJECT_FLOORS_BELOW_ws-view ws-controls ws-document)
set(PROJECT_FLOORS_BELOW_ws-archive-ui ws-view ws-archive-core)
set(PROJECT_FLOORS_BELOW_ws-burn-ui ws-archive-ui ws-burn-core)
set(PROJECT_FLOORS_BELOW_ws-shell-frame ws-burn-ui ws-shell-servers)
set(PROJECT_FLOORS_BELOW_ws-shell-pages ws-burn-ui ws-shell-servers)
set(PROJECT_FLOORS_BELOW_ws-shell-app ws-shell-frame ws-shell-pages)
set(PROJECT_FLOORS_BELOW_acq-shared platform)
set(PROJECT_FLOORS_BELOW_acq-subsystem acq-shared)
set(PROJECT_FLOORS_BELOW_acq-deliverable acq-subsystem)
set(PROJECT_FLOORS_BELOW_testing platform ws-shell-app acq-deliverable)
set(PROJECT_FLOORS_BELOW_top testing)
set(PROJECT_FLOORS
    platform
    ws-foundation ws-dicom ws-database ws-processing ws-document
    ws-archive-core ws-burn-core ws-shell-servers
    ws-controls ws-view ws-archive-ui ws-burn-ui ws-shell-frame ws-shell-pages ws-shell-app
    acq-shared acq-subsystem acq-deliverable
    testing top)

# Which product a floor belongs to (none for platform, testing and top).
function(_project_floor_product floor out)
  if(floor MATCHES "^ws-")
    set(${out} workstation PARENT_SCOPE)
  elseif(floor MATCHES "^acq-")
    set(${out} acquisition PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Every floor below `floor`, however far down.
function(_project_floors_below floor out)
  set(found "")
  set(pending ${PROJECT_FLOORS_BELOW_${floor}})
  while(pending)
    list(POP_FRONT pending next)
    if(NOT next IN_LIST found)
      list(APPEND found ${next})
      list(APPEND pending ${PROJECT_FLOORS_BELOW_${next}})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(project_floor floor)
  cmake_parse_arguments(ARG "TEST_SUPPORT" "" "TARGETS" ${ARGN})
  if(NOT floor IN_LIST PROJECT_FLOORS)
    message(FATAL_ERROR "project_floor: no floor '${floor}' (cmake/Floors.cmake lists them: ${PROJECT_FLOORS})")
  endif()
  if(ARG_TARGETS)
    set_property(TARGET ${ARG_TARGETS} PROPERTY PROJECT_FLOOR ${floor})
  else()
    set_property(DIRECTORY PROPERTY PROJECT_FLOOR ${floor})
  endif()
  if(ARG_TEST_SUPPORT)
    set_property(DIRECTORY PROPERTY PROJECT_TEST_SUPPORT TRUE)
  endif()
endfunction()

function(_project_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _project_collect_targets(${child} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The project targets a target links, directly.
function(_project_links target out)
  get_target_property(type ${target} TYPE)
  set(items "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND items ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND items ${interface})
  endif()
  set(links "")
  foreach(item IN LISTS items)
    if(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(item MATCHES "[$<>]" OR NOT TARGET ${item})
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(NOT imported AND NOT item IN_LIST links)
      list(APPEND links ${item})
    endif()
  endforeach()
  set(${out} ${links} PARENT_SCOPE)
endfunction()

function(project_check_floors)
  _project_collect_targets(${CMAKE_SOURCE_DIR} all)
  set(targets "")
  set(errors "")
  foreach(target IN LISTS all)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "GLOBAL_TARGET")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(floor ${target} PROJECT_FLOOR)
    if(NOT floor)
      get_property(floor DIRECTORY ${dir} PROPERTY PROJECT_FLOOR)
    endif()
    file(RELATIVE_PATH where ${CMAKE_SOURCE_DIR} ${dir})
    if(where STREQUAL "")
      set(where ".")
    endif()
    if(NOT floor)
      list(APPEND errors "${target} (${where}) declares no floor: add project_floor(<floor>) to ${where}/CMakeLists.txt")
      continue()
    endif()
    get_property(support DIRECTORY ${dir} PROPERTY PROJECT_TEST_SUPPORT)
    get_target_property(test ${target} PROJECT_TEST)
    set(floor_${target} ${floor})
    set(where_${target} ${where})
    set(test_${target} FALSE)
    set(support_${target} FALSE)
    if(test)
      set(test_${target} TRUE)
    elseif(support)
      set(support_${target} TRUE)
    endif()
    list(APPEND targets ${target})
  endforeach()

  foreach(target IN LISTS targets)
    set(floor ${floor_${target}})
    _project_floors_below(${floor} below)
    _project_links(${target} links)
    set(links_${target} ${links})
    foreach(link IN LISTS links)
      if(NOT DEFINED floor_${link})
        continue()
      endif()
      set(to ${floor_${link}})
      if(test_${link} OR (support_${link} AND NOT test_${target} AND NOT support_${target} AND NOT floor STREQUAL "top"))
        list(APPEND errors "${target} (${where_${target}}, ${floor}) links the test code ${link} (${where_${link}})")
      elseif(to STREQUAL "testing" AND NOT floor STREQUAL "testing" AND NOT floor STREQUAL "top"
             AND NOT test_${target} AND NOT support_${target})
        list(APPEND errors "${target} (${where_${target}}, ${floor}) links the test fixture ${link} (${where_${link}}): only tests may")
      elseif(to STREQUAL "testing" OR to IN_LIST below)
      elseif(to STREQUAL floor AND NOT floor STREQUAL "acq-deliverable")
      elseif(to STREQUAL floor)
        list(APPEND errors "${target} (${where_${target}}) links ${link} (${where_${link}}): a deliverable never links another")
      else()
        list(APPEND errors "${target} (${where_${target}}, floor ${floor}) links ${link} (${where_${link}}, floor ${to}), which is not below it")
      endif()
    endforeach()
  endforeach()

  # The wall: what a target reaches, however far down, belongs to one product
  # at most, and to its own when it has one.
  foreach(target IN LISTS targets)
    set(seen "")
    set(pending ${links_${target}})
    set(products "")
    set(witness "")
    while(pending)
      list(POP_FRONT pending next)
      if(next IN_LIST seen OR NOT DEFINED floor_${next})
        continue()
      endif()
      list(APPEND seen ${next})
      list(APPEND pending ${links_${next}})
      _project_floor_product(${floor_${next}} product)
      if(product AND NOT product IN_LIST products)
        list(APPEND products ${product})
        list(APPEND witness "${next} (${where_${next}})")
      endif()
    endwhile()
    _project_floor_product(${floor_${target}} own)
    list(LENGTH products count)
    if(count GREATER 1 OR (own AND products AND NOT products STREQUAL own))
      list(JOIN witness " and " named)
      list(APPEND errors "${target} (${where_${target}}) reaches across the wall between the products: ${named}")
    endif()
  endforeach()

  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "floor check:\n  ${text}")
  endif()
  list(LENGTH targets count)
  message(STATUS "Floors: ${count} targets, every link on its floor or below, none across the wall")
endfunction()
