# The Windows programs of a release tree: the setup program and the driver of
# `mksetup test`. One CMake tree has one compiler, so they are built by a tree of its
# own under this one (win32/, with the i686 mingw-w64 toolchain), then staged as
# share/setupkit/setupstub.exe and setupdriver.exe beside bin/mksetup: this tree's
# mksetup finds them by the rule an installed one follows, and installing copies them
# along. Sets SETUP_STUB and SETUP_DRIVER to the staged files.
include(ExternalProject)

set(_cross_tree ${CMAKE_BINARY_DIR}/win32)
set(_cross_stub ${_cross_tree}/startup/program/setupstub.exe)
set(_cross_driver ${_cross_tree}/tools/mksetup/test/driver/setupdriver.exe)
ExternalProject_Add(setupstub_win32
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${_cross_tree}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-i686-mingw.cmake
             -DCMAKE_BUILD_TYPE=Release -DSETUP_WERROR=${SETUP_WERROR} -DSETUP_TESTS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${_cross_tree} --target setupstub setupdriver
  # The sources are this project's: let the inner build decide what is out of date.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_cross_stub} ${_cross_driver}
  INSTALL_COMMAND "")

set(SETUP_STUB ${CMAKE_BINARY_DIR}/share/setupkit/setupstub.exe)
set(SETUP_DRIVER ${CMAKE_BINARY_DIR}/share/setupkit/setupdriver.exe)
add_custom_command(OUTPUT ${SETUP_STUB} ${SETUP_DRIVER}
  COMMAND ${CMAKE_COMMAND} -E copy ${_cross_stub} ${SETUP_STUB}
  COMMAND ${CMAKE_COMMAND} -E copy ${_cross_driver} ${SETUP_DRIVER}
  DEPENDS ${_cross_stub} ${_cross_driver} setupstub_win32
  COMMENT "Staging the setup program and the test driver beside mksetup"
  VERBATIM)
add_custom_target(setupstub_staged ALL DEPENDS ${SETUP_STUB} ${SETUP_DRIVER})
