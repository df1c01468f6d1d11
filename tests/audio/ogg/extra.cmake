# CKivOgg against the real plug-in (in this program) and against stand-ins:
# a probe program beside a recording plug-in, and one beside a library of the
# plug-in's name without its factory. The game's own folder is searched
# first, so each probe finds the library beside it.
include(${PROJECT_SOURCE_DIR}/tests/vox/programs/ogg_files.cmake)
target_link_libraries(${name} PRIVATE kiv_test_ogg)
add_dependencies(${name} Vox)
set(ogg_programs ${CMAKE_CURRENT_SOURCE_DIR}/audio/ogg/programs)
foreach(kind fake nocreate)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/ogg_${kind})
  add_executable(kiv_ogg_probe_${kind} ${ogg_programs}/ogg_probe.cpp)
  target_link_libraries(kiv_ogg_probe_${kind} PRIVATE kiv)
  set_target_properties(kiv_ogg_probe_${kind} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${out}
                        OUTPUT_NAME ogg_probe)
  if(kind STREQUAL "fake")
    add_library(kiv_fake_vox_${kind} SHARED ${ogg_programs}/fake_vox.cpp)
    target_include_directories(kiv_fake_vox_${kind} PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
  else()
    add_library(kiv_fake_vox_${kind} SHARED ${ogg_programs}/no_create_vox.cpp)
  endif()
  set_target_properties(kiv_fake_vox_${kind} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${out}
                        OUTPUT_NAME Vox)
  add_dependencies(${name} kiv_ogg_probe_${kind} kiv_fake_vox_${kind})
  string(TOUPPER ${kind} up)
  target_compile_definitions(${name} PRIVATE KIV_OGG_PROBE_${up}="${out}/ogg_probe")
endforeach()
