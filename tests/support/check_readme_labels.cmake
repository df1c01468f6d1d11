# Compares the subsystem labels the README lists with the labels the test
# tree gives (one per subsystem folder that has tests):
#   cmake -DREADME=README.md "-DLABELS=a;b" -P check_readme_labels.cmake
file(READ ${README} text)
string(REGEX MATCH "runs one subsystem's tests \\(([^)]*)\\)" m "${text}")
if(NOT m)
  message(FATAL_ERROR "the README has no \"runs one subsystem's tests (...)\" list")
endif()
string(REGEX REPLACE "[ \t\r\n]+" "" listed "${CMAKE_MATCH_1}")
string(REPLACE "," ";" listed "${listed}")
list(SORT listed)
set(have ${LABELS})
list(REMOVE_DUPLICATES have)
list(SORT have)
if(NOT listed STREQUAL have)
  set(missing ${have})
  list(REMOVE_ITEM missing ${listed})
  set(extra ${listed})
  list(REMOVE_ITEM extra ${have})
  message(FATAL_ERROR "README labels differ from the test tree's\n"
          "  labels with tests the README leaves out: ${missing}\n"
          "  labels the README lists with no tests: ${extra}")
endif()
