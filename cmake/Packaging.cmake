# The Debian package (scripts/package.sh): both programs, the desktop entry, the icon, the
# metainfo and snipwell-cut's manual page, made with CPack's DEB generator.

# The manual page is written at build time by help2man from the built snipwell-cut's --help
# and --version, so it lists whatever options the program has. Off by default: a plain build
# needs no help2man.
option(SNIPWELL_BUILD_MANPAGE "Write snipwell-cut's manual page with help2man" OFF)
if(SNIPWELL_BUILD_MANPAGE)
    find_program(HELP2MAN help2man REQUIRED)
    find_program(GZIP gzip REQUIRED)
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
    include(GNUInstallDirs)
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
