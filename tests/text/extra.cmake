# The text classes are tested on a real manager and device (the shared
# graphics fixture) and looked at with the font tests' canvas.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/gdi/canvas.cpp)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/gdi)
target_link_libraries(${name} PRIVATE PkgConfig::SDL2 PkgConfig::SDL2_IMAGE)
