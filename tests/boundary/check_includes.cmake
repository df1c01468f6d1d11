# Reads the #include lines of the sources and tells each one that crosses the
# boundary:
# - a file of the library half (LIBRARY_DIRS) includes SDL, FreeType,
#   fontconfig, vorbis, pthread, dlfcn, unistd or signal headers, or anything
#   of platform/ (which system include paths would let through);
# - a file of a platform family (PLATFORM_DIRS) includes another family's
#   folder, or climbs out of its own, instead of going through
#   platform/internal/.
#   cmake -DSOURCE_DIR=... "-DLIBRARY_DIRS=a;b" "-DPLATFORM_DIRS=platform/x;..."
#         [-DEXPECT=n] -P check_includes.cmake
# With EXPECT it checks that exactly n lines are told (for its own test).
set(found 0)
set(report "")
set(system_rx "^(SDL|SDL2/|ft2build|freetype|FT_|fontconfig/|vorbis/|ogg/|pthread\\.h|dlfcn\\.h|unistd\\.h|signal\\.h|platform/|\\.\\./)")
set(include_rx "^[ \t]*#[ \t]*include[ \t]*([<\"]([^>\"]*)[>\"]|([A-Z_]+))")

macro(kiv_scan dir rule)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
  foreach(f IN LISTS files)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "${include_rx}" m "${line}")
      set(name "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
      set(bad OFF)
      cmake_language(CALL ${rule})
      if(bad)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
        string(APPEND report "  ${rel}: ${line}\n")
        math(EXPR found "${found} + 1")
      endif()
    endforeach()
  endforeach()
endmacro()

macro(kiv_library_rule)
  if(name MATCHES "${system_rx}")
    set(bad ON)
  endif()
endmacro()
macro(kiv_platform_rule)
  if(name MATCHES "^platform/([^/]+)/")
    set(family "platform/${CMAKE_MATCH_1}")
    if(NOT family STREQUAL "platform/internal" AND NOT family STREQUAL dir)
      set(bad ON)
    endif()
  elseif(name MATCHES "^\\.\\./")
    set(bad ON)
  endif()
endmacro()

foreach(dir IN LISTS LIBRARY_DIRS)
  kiv_scan(${dir} kiv_library_rule)
endforeach()
foreach(dir IN LISTS PLATFORM_DIRS)
  kiv_scan(${dir} kiv_platform_rule)
endforeach()

if(DEFINED EXPECT)
  if(NOT found EQUAL EXPECT)
    message(FATAL_ERROR "expected ${EXPECT} crossing includes, found ${found}:\n${report}")
  endif()
elseif(found GREATER 0)
  message(FATAL_ERROR "includes across the boundary:\n${report}")
endif()
