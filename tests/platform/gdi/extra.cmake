# The D3DX font is tested on a real device, made as the device tests make it.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/d3d/d3d_fixture.cpp)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/d3d)
# The font bounds tests build fonts from FreeType faces of their own.
target_link_libraries(${name} PRIVATE PkgConfig::FREETYPE)
