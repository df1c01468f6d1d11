# The real-display tests talk to the X server themselves (the close request a
# window manager sends, the window's size as the server has it).
pkg_check_modules(X11 IMPORTED_TARGET x11)
if(X11_FOUND)
  target_link_libraries(${name} PRIVATE PkgConfig::X11)
  target_compile_definitions(${name} PRIVATE KIV_HAVE_XLIB=1)
endif()
