# cmake -DLIBRARY=<.so> -DEXPECTED=<a,b,c> -P CheckExports.cmake
# cmake -DLISTING=<file> -DEXPECTED=<a,b,c> -P CheckExports.cmake
# Fails unless the library's exported symbols are exactly EXPECTED. LISTING
# reads a saved `nm -D --defined-only` listing instead of running nm (the
# check's own tests use it).
#
# Exported means a defined dynamic symbol with global or weak binding. Two
# kinds of entries are not exports and are passed over:
#  - local ones (nm's lower-case letters but u, v and w): a sanitizer build
#    keeps symbols its global instrumentation refers to in .dynsym with local
#    binding (typeinfo, std::piecewise_construct), which no other module can
#    bind to;
#  - the sanitizers' own symbols (__asan_, __ubsan_, ... and clang's ODR
#    indicators), which belong to the instrumentation, not to the library.
if(DEFINED LISTING)
  file(READ ${LISTING} symbols)
else()
  execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
  endif()
endif()
set(sanitizer_prefixes __asan_ __odr_asan __ubsan_ __lsan_ __tsan_ __msan_ __sanitizer_ __sancov_)
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ @]+)")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  # Version-script nodes show up as absolute symbols; they export nothing.
  if(type STREQUAL "A")
    continue()
  endif()
  string(TOLOWER "${type}" lower)
  if(type STREQUAL lower AND NOT type MATCHES "^[uvw]$")
    continue()
  endif()
  set(ours TRUE)
  foreach(prefix IN LISTS sanitizer_prefixes)
    string(FIND "${name}" "${prefix}" at)
    if(at EQUAL 0)
      set(ours FALSE)
    endif()
  endforeach()
  if(ours)
    list(APPEND found "${name}")
  endif()
endforeach()
list(SORT found)
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)
if(NOT found STREQUAL expected)
  if(DEFINED LISTING)
    set(LIBRARY ${LISTING})
  endif()
  message(FATAL_ERROR "exports of ${LIBRARY}:\n  found    ${found}\n  expected ${expected}")
endif()
message(STATUS "exports ok: ${found}")
