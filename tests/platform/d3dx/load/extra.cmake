# libpng directly: a second decode route to compare the loader with.
pkg_check_modules(D3DX_LOAD_PNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(${name} PRIVATE PkgConfig::D3DX_LOAD_PNG PkgConfig::SDL2)
