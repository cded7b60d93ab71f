# Fails when a source file includes a folder its layer must not know:
#   platform/linux and platform/sim never include each other; platform/posix neither of them;
#   the platform interfaces (platform/*, platform/hidparse) none of the three, except the factory;
#   the components only the interfaces.
# Run as a test: cmake -DSOURCE_DIR=<project>/src -P CheckLayering.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayering: SOURCE_DIR is not set")
endif()

set(violations "")

# check_folder(GLOBS... FORBID regex [EXCEPT file...])
function(check_folder)
  cmake_parse_arguments(ARG "" "FORBID" "GLOBS;EXCEPT" ${ARGN})
  file(GLOB_RECURSE files ${ARG_GLOBS})
  foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME)
    if(name IN_LIST ARG_EXCEPT)
      continue()
    endif()
    file(STRINGS ${file} lines REGEX "^#include \"(${ARG_FORBID})/")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
      list(APPEND violations "${where}: ${line}")
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

set(src ${SOURCE_DIR})
check_folder(GLOBS ${src}/platform/linux/*.h ${src}/platform/linux/*.cpp FORBID "platform/sim")
check_folder(GLOBS ${src}/platform/sim/*.h ${src}/platform/sim/*.cpp FORBID "platform/linux")
check_folder(GLOBS ${src}/platform/posix/*.h ${src}/platform/posix/*.cpp FORBID "platform/linux|platform/sim")
file(GLOB interfaces ${src}/platform/*.h ${src}/platform/*.cpp ${src}/platform/hidparse/*)
check_folder(GLOBS ${interfaces} FORBID "platform/linux|platform/sim|platform/posix" EXCEPT Platform.cpp)
foreach(component app profiles hid devcmd hooks i18n ui)
  check_folder(GLOBS ${src}/${component}/*.h ${src}/${component}/*.cpp
               FORBID "platform/linux|platform/sim|platform/posix")
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes across layers:\n  ${text}")
endif()
message(STATUS "layering: every include stays within its layer")
