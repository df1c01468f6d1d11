# The boundary between the library half and the platform half, as the build
# keeps it. Each probe is compiled on demand (never by a plain build) with
# the library half's own settings; the scan reads every include line.
file(GLOB probes CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/probes/*.cpp)
foreach(probe IN LISTS probes)
  get_filename_component(probe_name ${probe} NAME_WE)
  add_library(kiv_probe_${probe_name} OBJECT EXCLUDE_FROM_ALL ${probe})
  target_link_libraries(kiv_probe_${probe_name} PRIVATE kiv_library_flags)
  add_test(NAME Boundary.${probe_name}
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DTARGET=kiv_probe_${probe_name} -DSOURCE=${probe}
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_probe.cmake)
  # Builds in the one build tree take turns.
  set_tests_properties(Boundary.${probe_name} PROPERTIES LABELS boundary
                       RESOURCE_LOCK kiv_build_tree)
endforeach()

add_test(NAME Boundary.IncludesStayOnTheirSide
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 "-DLIBRARY_DIRS=${KIV_LIBRARY_DIRS};include;internal;platform/include"
                 "-DPLATFORM_DIRS=${KIV_PLATFORM_DIRS}"
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)
# The scan itself, on files that break each rule once per kind of crossing
# (and include what they may, which must go untold).
add_test(NAME Boundary.ScanTellsLibraryCrossings
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/data/library
                 -DLIBRARY_DIRS=core -DEXPECT=4
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)
add_test(NAME Boundary.ScanTellsPlatformCrossings
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/data/platform
                 -DPLATFORM_DIRS=platform/win -DEXPECT=2
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)
# The platform's namespaces: kiv::platform::<family>, the family being its
# folder's name.
add_test(NAME Boundary.PlatformNamespacesFollowTheFamilies
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 "-DPLATFORM_DIRS=${KIV_PLATFORM_DIRS};platform/internal"
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_namespaces.cmake)
add_test(NAME Boundary.ScanTellsNamespacesOffTheScheme
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/data/platform
                 -DPLATFORM_DIRS=platform/win -DEXPECT=3
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_namespaces.cmake)
set_tests_properties(Boundary.IncludesStayOnTheirSide Boundary.ScanTellsLibraryCrossings
                     Boundary.ScanTellsPlatformCrossings Boundary.PlatformNamespacesFollowTheFamilies
                     Boundary.ScanTellsNamespacesOffTheScheme PROPERTIES LABELS boundary)
