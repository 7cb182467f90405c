# Compiler flags shared by every target of the project.

add_compile_options(-Wall -Wextra -Wshadow -Wformat=2 -Wcast-align -Wundef)
if(SETUP_WERROR)
  add_compile_options(-Werror)
endif()

# The portable core and the Windows program are plain procedural code: no exceptions,
# no RTTI, nothing that drags the C++ run-time into the stub.
function(setup_core_flags target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
endfunction()
