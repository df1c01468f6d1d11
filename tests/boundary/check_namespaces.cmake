# Reads the namespaces the platform's families open and tells each one off
# the scheme: a family's own code is in kiv::platform::<family> (and what it
# nests there), the shared plumbing in kiv::platform, the automation API in
# kiv::automation; platform/internal declares for any family.
#   cmake -DSOURCE_DIR=... "-DPLATFORM_DIRS=platform/x;..." [-DEXPECT=n]
#         -P check_namespaces.cmake
# With EXPECT it checks that exactly n lines are told (for its own test).
set(found 0)
set(report "")
foreach(dir IN LISTS PLATFORM_DIRS)
  get_filename_component(family ${dir} NAME)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
  foreach(f IN LISTS files)
    file(STRINGS ${f} lines REGEX "^[ \t]*namespace[ \t]+kiv[A-Za-z0-9_:]*[ \t]*{")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "kiv[A-Za-z0-9_:]*" ns "${line}")
      if(ns STREQUAL "kiv::platform" OR ns STREQUAL "kiv::automation")
        continue()
      endif()
      if(family STREQUAL "internal" AND ns MATCHES "^kiv::platform::[a-z0-9_]+(::|$)")
        continue()
      endif()
      if(ns MATCHES "^kiv::platform::${family}(::|$)")
        continue()
      endif()
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
      string(APPEND report "  ${rel}: ${line}\n")
      math(EXPR found "${found} + 1")
    endforeach()
  endforeach()
endforeach()

if(DEFINED EXPECT)
  if(NOT found EQUAL EXPECT)
    message(FATAL_ERROR "expected ${EXPECT} namespaces off the scheme, found ${found}:\n${report}")
  endif()
elseif(found GREATER 0)
  message(FATAL_ERROR "namespaces off the kiv::platform::<family> scheme:\n${report}")
endif()
