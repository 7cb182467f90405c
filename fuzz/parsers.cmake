# The readers of what an installer carries besides its archive: the artwork image
# test, the configuration record readers, and the host tool's manifest parser.
setup_add_fuzzer(bitmap ${CMAKE_CURRENT_LIST_DIR}/fuzz_bitmap.cpp)
setup_add_fuzzer(config ${CMAKE_CURRENT_LIST_DIR}/fuzz_config.cpp)

# The manifest parser belongs to the host tool's library, which uses the full C++
# library (exceptions included); the target is compiled with the defaults.
if(NOT WIN32 AND TARGET mksetuplib)
  setup_add_fuzzer(manifest ${CMAKE_CURRENT_LIST_DIR}/fuzz_manifest.cpp)
  foreach(target fuzz_manifest replay_manifest)
    if(TARGET ${target})
      target_link_libraries(${target} PRIVATE mksetuplib)
    endif()
  endforeach()
  if(SETUP_FUZZ)
    # Coverage of the parser itself, not only of the core beneath it.
    target_compile_options(mksetuplib PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endif()
