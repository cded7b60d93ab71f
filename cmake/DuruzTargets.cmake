# Shared compile settings and the helpers every folder uses.

add_library(duruz_options INTERFACE)
target_compile_options(duruz_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wimplicit-fallthrough)
# The sanitizers' instrumentation makes GCC's null-dereference analysis report false positives.
if(DURUZ_SANITIZE STREQUAL "")
  target_compile_options(duruz_options INTERFACE -Wnull-dereference)
endif()
# Thread rules stated in headers are checked where a broken one should stop everything.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR NOT DURUZ_SANITIZE STREQUAL "")
  target_compile_definitions(duruz_options INTERFACE DURUZ_CHECK_THREAD_RULES)
endif()
if(DURUZ_WERROR)
  target_compile_options(duruz_options INTERFACE -Werror)
endif()

if(DURUZ_SANITIZE STREQUAL "address")
  target_compile_options(duruz_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(duruz_options INTERFACE -fsanitize=address,undefined)
elseif(DURUZ_SANITIZE STREQUAL "thread")
  target_compile_options(duruz_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(duruz_options INTERFACE -fsanitize=thread)
elseif(NOT DURUZ_SANITIZE STREQUAL "")
  message(FATAL_ERROR "DURUZ_SANITIZE must be empty, 'address' or 'thread'")
endif()

if(DURUZ_FUZZ)
  target_compile_options(duruz_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined)
  target_link_options(duruz_options INTERFACE -fsanitize=address,undefined)
endif()

# duruz_library(NAME DIRS dir... [EXCLUDE file...] DEPS ...): one static library from the .cpp
# files of the given folders (not recursive) but the excluded ones, with src/ as the include root.
function(duruz_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC duruz_options ${ARG_DEPS})
  else()
    # A folder whose code is still all headers.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE duruz_options ${ARG_DEPS})
  endif()
endfunction()

# duruz_program(NAME SOURCES... DEPS ...)
function(duruz_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE duruz_options ${ARG_DEPS})
endfunction()
