# The plug-in's tests drive its decoder directly (faster than real time) and
# the built plug-in through the platform's module search.
include(${PROJECT_SOURCE_DIR}/tests/vox/programs/ogg_files.cmake)
target_link_libraries(${name} PRIVATE kiv_test_ogg kiv_vox_stream)
add_dependencies(${name} Vox)
# The install check builds a game against an installed copy of the package.
find_program(KIV_VOX_PKG_CONFIG NAMES pkg-config REQUIRED)
target_compile_definitions(${name} PRIVATE
  KIV_VOX_CMAKE_COMMAND="${CMAKE_COMMAND}"
  KIV_VOX_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
  KIV_VOX_PKG_CONFIG="${KIV_VOX_PKG_CONFIG}"
  KIV_VOX_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
  KIV_VOX_SANITIZED="${KIV_SANITIZE}"
  KIV_VOX_PROBE_SOURCE="${PROJECT_SOURCE_DIR}/tests/audio/ogg/programs/ogg_probe.cpp")
