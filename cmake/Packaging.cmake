# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package (scripts/package.sh): both programs, the desktop entry, the icons, the
# metainfo, the manual pages, the copyright file and the changelog, made with CPack's DEB
# generator.
include(GNUInstallDirs)

# What the programs are linked with and their licences, in Debian's machine-readable format.
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/snipwell)

# The manual pages and the changelog, compressed as Debian keeps them. snipwell-cut's page is
# written at build time by help2man from the built program's --help and --version, so it lists
# whatever options the program has; the window's is written by hand. Off by default: a plain
# build needs no help2man.
option(SNIPWELL_BUILD_DOCS "Write the manual pages and the changelog, compressed (needs help2man)" OFF)
if(SNIPWELL_BUILD_DOCS)
    find_program(HELP2MAN help2man REQUIRED)
    find_program(GZIP gzip REQUIRED)
    configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
    configure_file(app/resources/snipwell.1 ${CMAKE_BINARY_DIR}/snipwell.1 COPYONLY)
    foreach(document changelog snipwell.1)
        add_custom_command(
            OUTPUT ${CMAKE_BINARY_DIR}/${document}.gz
            COMMAND ${GZIP} -9nkf ${CMAKE_BINARY_DIR}/${document}
            DEPENDS ${CMAKE_BINARY_DIR}/${document}
            VERBATIM)
    endforeach()
    add_custom_target(snipwell-docs ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz ${CMAKE_BINARY_DIR}/snipwell.1.gz)
    install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/snipwell)
    if(SNIPWELL_BUILD_GUI)
        install(FILES ${CMAKE_BINARY_DIR}/snipwell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
    set(manPage ${CMAKE_BINARY_DIR}/snipwell-cut.1.gz)
    add_custom_command(
        OUTPUT ${manPage}
        COMMAND ${HELP2MAN} --no-info --section=1
                --name=cut\ MP3\ files\ to\ a\ time\ window\ without\ re-encoding
                --output=${CMAKE_BINARY_DIR}/snipwell-cut.1 $<TARGET_FILE:snipwell-cut>
        COMMAND ${GZIP} -9nf ${CMAKE_BINARY_DIR}/snipwell-cut.1
        DEPENDS snipwell-cut
        COMMENT "Writing the manual page snipwell-cut.1"
        VERBATIM)
    add_custom_target(snipwell-cut-manpage ALL DEPENDS ${manPage})
    install(FILES ${manPage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME snipwell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Moorvane)
set(CPACK_PACKAGE_CONTACT "Moorvane <snipwell@moorvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch MP3 cutter that keeps whole audio frames, without re-encoding")
# The summary is the synopsis line; CPack indents these lines and dots the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Snipwell shortens MP3 files in a batch: list the files, choose to cut off the
head, the tail or both, type the times, and every file's whole MPEG audio
frames that start inside the kept span are copied byte for byte into a folder
on the desktop.

The package holds the window (snipwell, in Chinese) and the command-line
companion snipwell-cut, which cuts with the same routines.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://snipwell.moorvane.example/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)   # snipwell_<version>_<arch>.deb
# The Qt libraries and the rest from dpkg-shlibdeps; the window's CJK font by name. Qt's own
# dialogs speak the desktop's language only with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-wqy-microhei)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_STRIP_FILES ON)
include(CPack)
