# What installing the host tool lays out under the prefix, and the Debian package
# made of it:
#
#   bin/mksetup
#   share/setupkit/setupstub.exe                 the setup program (tools/mksetup)
#   share/setupkit/setupdriver.exe               the Windows half of `mksetup test`
#   share/setupkit/mksetup-{list,verify,test}.schema.json
#   share/man/man1/mksetup.1
#   lib/cmake/setupkit/setupkit-config.cmake     find_package(setupkit):
#   lib/cmake/setupkit/setupkit-config-version.cmake   add_windows_installer()
#
# The folders are fixed rather than taken from GNUInstallDirs: mksetup finds its
# setup program at ../share/setupkit from its own folder.
include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/tools/mksetup/mksetup.1 DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/mksetup-list.schema.json ${PROJECT_SOURCE_DIR}/docs/mksetup-verify.schema.json
              ${PROJECT_SOURCE_DIR}/docs/mksetup-test.schema.json
        DESTINATION share/setupkit)

set(_config_dir ${CMAKE_CURRENT_BINARY_DIR}/cmake-package)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/setupkit-config.cmake.in
                              ${_config_dir}/setupkit-config.cmake
                              INSTALL_DESTINATION lib/cmake/setupkit)
# Architecture-independent: the projects that use it cross-compile for 32-bit
# Windows, while mksetup runs on the build machine.
write_basic_package_version_file(${_config_dir}/setupkit-config-version.cmake
                                 COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES ${_config_dir}/setupkit-config.cmake ${_config_dir}/setupkit-config-version.cmake
        DESTINATION lib/cmake/setupkit)

# cpack -G DEB in the build tree: setupkit_VERSION-1_ARCH.deb, installed under /usr.
# mksetup needs only the C and C++ run-time libraries (dpkg-shlibdeps finds them);
# installers are signed with osslsigncode, and `mksetup test` runs them under Wine on
# Xvfb (ImageMagick takes its pictures).
set(CPACK_PACKAGE_NAME setupkit)
set(CPACK_PACKAGE_VENDOR "setupkit")
set(CPACK_PACKAGE_CONTACT "setupkit developers <setupkit@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds self-extracting installers for 32-bit Windows")
set(CPACK_PACKAGE_DESCRIPTION
    "mksetup makes a self-extracting installer, which is also its own uninstaller, \
from a product manifest and the product's files, lists, verifies and extracts \
such installers, with JSON output for scripts, and tests one under Wine the way a \
user installs and uninstalls it. The package holds the tool, the Windows setup \
program it builds installers from, the driver of its tests, its manual page and a \
CMake package whose add_windows_installer() builds an installer as part of a \
product's build.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "osslsigncode, wine, xvfb, imagemagick")
set(CPACK_STRIP_FILES ON)
include(CPack)
