# Compiler flags shared by every target of the project.

add_compile_options(-Wall -Wextra -Wshadow -Wformat=2 -Wcast-align -Wundef)
if(SETUP_WERROR)
  add_compile_options(-Werror)
endif()

# The portable core and the Windows program are plain procedural code: no exceptions,
# no RTTI, nothing that drags the C++ run-time into the stub.
# Arguments are pushed, not stored into space reserved below each frame: 6.5 KB less
# code. GCC allows that only without its stack probes, which it emits for frames of
# 4,000 bytes or more (a page must be touched before the next is used, or the stack
# cannot grow past it). So a frame that large is an error in this code, also when
# the link-time optimisation makes it by inlining; the few functions that need one
# are in files compiled with probes (SETUP_PROBED_FILES, startup/program/).
set(SETUP_PUSH_ARGS -mno-accumulate-outgoing-args -mno-stack-arg-probe -Werror=frame-larger-than=3999)
# What those files are compiled with instead.
set(SETUP_PROBED_ARGS -maccumulate-outgoing-args -mstack-arg-probe -Wno-frame-larger-than)

function(setup_core_flags target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  if(WIN32)
    # The Windows program travels inside every installer: small beats fast there.
    # Nothing unwinds through this code, so no unwind tables either.
    # Release objects also carry GCC's intermediate code, from which setupstub.exe is
    # optimised as one program at link time (startup/program/CMakeLists.txt); the
    # tests and other programs link the objects' own machine code ("fat" objects).
    # No frame pointer: one more register and no prologue to set it up. Windows keeps
    # the stack aligned to 4 bytes only, and this code uses no SSE that would want 16:
    # realigning every frame to 16 bytes bought nothing (but in the block codec's
    # decoding path, which keeps it: codec/CMakeLists.txt).
    target_compile_options(${target} PRIVATE
      $<$<CONFIG:Release>:-Os -flto -ffat-lto-objects -fomit-frame-pointer
                          -mpreferred-stack-boundary=2 ${SETUP_PUSH_ARGS}>
      -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections)
  endif()
endfunction()

# Only the setup program is linked with link-time optimisation: it asks for it itself.
if(WIN32)
  add_link_options(-fno-lto)
endif()
