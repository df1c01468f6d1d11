# A separate program, so that the library's load and unload happen in a
# process of their own with a fresh working folder.
if(NOT TARGET kiv_lifetime_probe)
  add_executable(kiv_lifetime_probe ${CMAKE_CURRENT_SOURCE_DIR}/core/programs/lifetime_probe.cpp)
  target_link_libraries(kiv_lifetime_probe PRIVATE kiv)
  target_compile_options(kiv_lifetime_probe PRIVATE -Wall -Wextra)
endif()
add_dependencies(${name} kiv_lifetime_probe)
target_compile_definitions(${name} PRIVATE KIV_LIFETIME_PROBE="$<TARGET_FILE:kiv_lifetime_probe>")
