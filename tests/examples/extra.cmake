# The install test drives the same tools a game author uses.
find_program(KIV_PKG_CONFIG NAMES pkg-config REQUIRED)
target_compile_definitions(${name} PRIVATE
  KIV_CMAKE_COMMAND="${CMAKE_COMMAND}"
  KIV_CMAKE_GENERATOR="${CMAKE_GENERATOR}"
  KIV_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
  KIV_PKG_CONFIG="${KIV_PKG_CONFIG}"
  KIV_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
  KIV_SANITIZED="${KIV_SANITIZE}"
  KIV_EXAMPLE_GAME_DIR="${CMAKE_CURRENT_SOURCE_DIR}/examples/data/game")
# The demo test runs the built demo game.
if(TARGET kiv-demo)
  add_dependencies(${name} kiv-demo)
  target_compile_definitions(${name} PRIVATE KIV_DEMO_EXE="$<TARGET_FILE:kiv-demo>")
endif()
# The GUI demo test runs the built picture board.
if(TARGET kiv-gui-demo)
  add_dependencies(${name} kiv-gui-demo)
  target_compile_definitions(${name} PRIVATE KIV_GUI_DEMO_EXE="$<TARGET_FILE:kiv-gui-demo>")
endif()
