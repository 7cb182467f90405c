setup_add_fuzzer(archive ${CMAKE_CURRENT_LIST_DIR}/fuzz_archive.cpp)
