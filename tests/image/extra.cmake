# The image tests draw on the graphics tests' devices and helpers.
target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/graphics/gfx_fixture.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/graphics)
