# Installing and packaging: the two programs and their manual pages, in the
# usual places under the prefix (cmake --install build --prefix P, or
# make install PREFIX=P), and a Debian package of the same files (make package).
include(GNUInstallDirs)

install(TARGETS vlumo unvlumo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/man/vlumo.1 ${CMAKE_SOURCE_DIR}/docs/man/unvlumo.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vlumo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vlumo team <vlumo@vlumo.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compress one file into a .vlz container with a static Huffman code")
# The summary above is the description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vlumo compresses one file into a .vlz container beside it with a static
Huffman code; unvlumo restores it byte for byte under the name stored in
the container. Both keep the PC command line they were made for, and add
--stdout for pipes, --test (unvlumo) and the usual --help and --version.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vlumo.example.org/")
# The dependencies are read from the programs themselves (dpkg-shlibdeps);
# the C++ runtime is linked in, so the C library is what remains. SDL is
# opened only when the about screen wants a window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libsdl2-2.0-0")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
