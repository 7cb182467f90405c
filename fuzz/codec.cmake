# The codec: expanding arbitrary block streams, and the round trip of arbitrary data.
setup_add_fuzzer(expand ${CMAKE_CURRENT_LIST_DIR}/expand_fuzzer.cpp)
setup_add_fuzzer(roundtrip ${CMAKE_CURRENT_LIST_DIR}/roundtrip_fuzzer.cpp)
