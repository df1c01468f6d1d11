# The layers are tested on a real manager and device: the graphics tests' fixture.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/graphics/gfx_fixture.cpp)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/graphics)
target_link_libraries(${name} PRIVATE PkgConfig::SDL2 PkgConfig::SDL2_IMAGE)
