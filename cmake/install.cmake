# Installing and packaging: the two programs, their manual pages and their
# shell completion, in the usual places under the prefix (cmake --install
# build --prefix P, or make install PREFIX=P), and a Debian package of the
# same files (make package).
include(GNUInstallDirs)

install(TARGETS vlumo unvlumo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(FILES ${CMAKE_SOURCE_DIR}/docs/man/vlumo.1 ${CMAKE_SOURCE_DIR}/docs/man/unvlumo.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT pages)
# Shell completion where each shell's own completion system looks for it:
# bash-completion loads completions/NAME when NAME is first completed, so the
# one script goes under both names; zsh takes one function file each.
install(FILES ${CMAKE_SOURCE_DIR}/docs/completion/vlumo.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vlumo COMPONENT completion)
install(FILES ${CMAKE_SOURCE_DIR}/docs/completion/vlumo.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME unvlumo COMPONENT completion)
install(FILES ${CMAKE_SOURCE_DIR}/docs/completion/_vlumo ${CMAKE_SOURCE_DIR}/docs/completion/_unvlumo
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT completion)

# The Debian package takes the programs and, in place of the plain pages, the
# files Debian's rules ask of every package: the pages compressed, the
# copyright and the changelog. gzip -9n: the smallest file, and no name or
# time inside, so the same sources make the same package.
set(debian_dir ${CMAKE_BINARY_DIR}/debian)
set(debian_files)
foreach(source docs/man/vlumo.1 docs/man/unvlumo.1 docs/debian/changelog)
  get_filename_component(name ${source} NAME)
  set(compressed ${debian_dir}/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${debian_dir}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${CMAKE_SOURCE_DIR}/${source} ${compressed}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND debian_files ${compressed})
endforeach()
add_custom_target(debian_files ALL DEPENDS ${debian_files})
install(FILES ${debian_dir}/vlumo.1.gz ${debian_dir}/unvlumo.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/docs/debian/copyright ${debian_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
# One package of three components; `cmake --install` without a component
# leaves the excluded one out.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};vlumo;programs;/;${CMAKE_BINARY_DIR};vlumo;completion;/;${CMAKE_BINARY_DIR};vlumo;debian;/")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vlumo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vlumo team <vlumo@vlumo.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compress files into .vlz containers with a static Huffman code")
# The summary above is the description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vlumo compresses each file into a .vlz container beside it with a static
Huffman code; unvlumo restores it byte for byte under its whole name, and
never over a file of other bytes without -f. Both keep the PC command line
they were made for, and take the options of a Unix compressor: -c, -d, -t,
-l, -r, -k, --rm, -o, -T and the rest, with completion for bash and zsh.")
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
