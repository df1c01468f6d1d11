# The plug-in's tests drive its decoder directly (faster than real time) and
# the built plug-in through the platform's module search.
include(${PROJECT_SOURCE_DIR}/tests/vox/programs/ogg_files.cmake)
target_link_libraries(${name} PRIVATE kiv_test_ogg kiv_vox_stream)
add_dependencies(${name} Vox)
