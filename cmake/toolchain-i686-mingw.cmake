# Cross-compiling for 32-bit Windows with mingw-w64. The posix thread model is used
# because GoogleTest needs std::mutex; the program itself uses no C++ threads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_prefix i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_prefix}-gcc-posix ${_prefix}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_prefix}-g++-posix ${_prefix}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_prefix}-windres REQUIRED)
# The setup program is optimised across its modules at link time (cmake/Warnings.cmake):
# its static libraries then hold the compiler's intermediate code, which only GCC's
# wrappers of ar and ranlib index.
find_program(CMAKE_AR NAMES ${_prefix}-gcc-ar-posix ${_prefix}-gcc-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${_prefix}-gcc-ranlib-posix ${_prefix}-gcc-ranlib REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Everything is linked statically: the programs need no DLL beyond the system's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs the Windows test programs under Wine in the project's prepared prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
