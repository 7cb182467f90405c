# The decoder's benchmark under Wine (bench/compare_expand_wine.sh): a console program
# over the codec as the setup program is built (setupcore, -Os in Release, and any
# per-file flags of codec/). Built only on request. bench/compare_expand_wine.sh also
# includes this file into other revisions' trees, so that every revision is timed by
# the same program; the guard makes a second include harmless.
include_guard(GLOBAL)
add_executable(expand_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/expand_bench.cpp)
target_link_libraries(expand_bench PRIVATE setupcore)
setup_core_flags(expand_bench)
