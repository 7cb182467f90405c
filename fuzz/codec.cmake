# The codec: expanding arbitrary block streams, and the round trip of arbitrary data.
setup_add_fuzzer(expand ${CMAKE_CURRENT_LIST_DIR}/expand_fuzzer.cpp)
setup_add_fuzzer(roundtrip ${CMAKE_CURRENT_LIST_DIR}/roundtrip_fuzzer.cpp)
# LZMA entries: the decoder, the x86 converter's inverse and the check, on arbitrary
# entries; the damaged entries of corpus/lzma-must-fail must all be refused.
setup_add_fuzzer(lzma ${CMAKE_CURRENT_LIST_DIR}/lzma_fuzzer.cpp)
if(TARGET replay_lzma)
  add_test(NAME replay_lzma_must_fail COMMAND replay_lzma ${PROJECT_SOURCE_DIR}/fuzz/corpus/lzma-must-fail)
  set_tests_properties(replay_lzma_must_fail PROPERTIES LABELS "fuzz-replay" TIMEOUT 600
                                                        ENVIRONMENT FUZZ_MUST_FAIL=1)
endif()
# The text transform's inverse on arbitrary streams; the malformed streams of
# corpus/text_filter-must-fail must all be refused.
setup_add_fuzzer(text_filter ${CMAKE_CURRENT_LIST_DIR}/text_filter_fuzzer.cpp)
if(TARGET replay_text_filter)
  add_test(NAME replay_text_filter_must_fail
           COMMAND replay_text_filter ${PROJECT_SOURCE_DIR}/fuzz/corpus/text_filter-must-fail)
  set_tests_properties(replay_text_filter_must_fail PROPERTIES LABELS "fuzz-replay" TIMEOUT 600
                                                               ENVIRONMENT FUZZ_MUST_FAIL=1)
endif()
