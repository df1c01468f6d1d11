# The journal tests run a small game in processes of their own, so that the
# journal starts from the environment as it does for a user.
if(NOT TARGET kiv_journal_game)
  add_executable(kiv_journal_game ${CMAKE_CURRENT_SOURCE_DIR}/input/programs/journal_game.cpp)
  target_link_libraries(kiv_journal_game PRIVATE kiv)
  target_compile_options(kiv_journal_game PRIVATE -Wall -Wextra)
endif()
add_dependencies(${name} kiv_journal_game)
target_compile_definitions(${name} PRIVATE KIV_JOURNAL_GAME="$<TARGET_FILE:kiv_journal_game>")
