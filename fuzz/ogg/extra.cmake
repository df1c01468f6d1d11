target_link_libraries(${name} PRIVATE kiv_vox_stream)
