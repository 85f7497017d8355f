# The fuzz entry functions as a library of their own: the libFuzzer targets link it, and so does the
# test that replays fuzz/regressions/ in the ordinary build (include this file from tests/).
if(NOT TARGET tavlo_fuzz_entries)
  add_library(tavlo_fuzz_entries STATIC ${CMAKE_CURRENT_LIST_DIR}/fuzz_entries.cpp)
  target_link_libraries(tavlo_fuzz_entries PUBLIC tavlo_core)
endif()
