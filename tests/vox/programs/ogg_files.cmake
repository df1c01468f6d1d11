# The Ogg fixture maker shared by the plug-in's and CKivOgg's tests.
if(NOT TARGET kiv_test_ogg)
  pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbisfile vorbis ogg)
  add_library(kiv_test_ogg STATIC ${PROJECT_SOURCE_DIR}/tests/vox/programs/ogg_files.cpp)
  target_include_directories(kiv_test_ogg PUBLIC ${PROJECT_SOURCE_DIR}/tests/vox/programs)
  target_link_libraries(kiv_test_ogg PUBLIC PkgConfig::VORBISENC)
endif()
