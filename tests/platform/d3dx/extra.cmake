# The device fixture of the Direct3D tests: a window, a device and pixel reads.
target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/d3d/d3d_fixture.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/d3d)
