# A small module for the dynamic-library tests, built beside the test program
# as libKivProbe.so, where the name "KivProbe.dll" must find it.
add_library(KivProbe MODULE ${CMAKE_CURRENT_LIST_DIR}/data/kiv_probe.c)
set_target_properties(KivProbe PROPERTIES PREFIX "lib"
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(${name} KivProbe)
target_compile_definitions(${name} PRIVATE KIV_PROBE_FILE="$<TARGET_FILE:KivProbe>")
