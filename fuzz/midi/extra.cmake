# LLVMFuzzerInitialize: headless, DirectMusic's loader made before the first input.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/support/music_setup.cpp)
