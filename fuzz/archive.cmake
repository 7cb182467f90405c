setup_add_fuzzer(archive ${CMAKE_CURRENT_LIST_DIR}/fuzz_archive.cpp)
setup_add_fuzzer(file_table ${CMAKE_CURRENT_LIST_DIR}/fuzz_file_table.cpp)
