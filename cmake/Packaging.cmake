# Two Debian packages from one build, made by `cpack -G DEB` in a build
# configured with -DCMAKE_INSTALL_PREFIX=/usr (scripts/release-build.sh):
#   larkbox          the command line, its manual page and completion, the CA list;
#   larkbox-desktop  the window, its page, icon and menu entry; it needs the
#                    command line's package of the same version (the CA list).
# A command-line user so gets no GTK or WebKit. The shipped CA list's place is
# fixed when the programs are built, so the packages refuse any other prefix
# than /usr (cmake/PackagePrefixCheck.cmake, read when cpack runs).

# The packages' version is the program's and a packaging revision, counted
# up when the packages change and the program does not. Revision 1 split the
# one package in two: larkbox-desktop takes over files of the single larkbox
# package of 2.6.0 (Replaces), which cannot stay installed beside it (Breaks).
set(package_revision 1)
set(package_version ${PROJECT_VERSION}-${package_revision})
# The changelog names the version it describes; a release bumps both.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^larkbox \\(${package_version}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${changelog_head}\", not with version ${package_version}: "
                      "add an entry for ${package_version} at its top.")
endif()

# Both packages carry the copyright file and the changelog, gzipped as Debian
# wants it, in their own /usr/share/doc folder.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(packaging_dir ${PROJECT_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${packaging_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${packaging_dir}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(larkbox_changelog ALL DEPENDS ${packaging_dir}/changelog.gz)
set(packages cli)
if(LARKBOX_BUILD_DESKTOP)
  list(APPEND packages desktop)
endif()
foreach(component IN LISTS packages)
  if(component STREQUAL "cli")
    set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/larkbox)
  else()
    set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/larkbox-desktop)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${packaging_dir}/changelog.gz
          DESTINATION ${doc_dir} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "larkbox")
set(CPACK_PACKAGE_VENDOR "Larkbox")
set(CPACK_PACKAGE_CONTACT "Larkbox maintainers <larkbox@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_LARKBOX_CONFIGURED_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackagePrefixCheck.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${packages})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${package_revision})
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
# dpkg-shlibdeps adds the shared libraries each package's programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME "larkbox")
string(CONCAT CPACK_COMPONENT_CLI_DESCRIPTION
  "Back up an Evernote or Yinxiang account into one SQLite file and export it\n"
  "Larkbox keeps a complete local backup of one Evernote or Yinxiang account in one SQLite file, keeps it "
  "current by incremental sync and exports it as ENEX, Markdown and HTML files and plain attachments. This "
  "package holds the command line, larkbox, with its manual page and completion for bash and zsh; "
  "larkbox-desktop adds a window.")
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "bash-completion, man-db")
# The browser sign-in opens the page through xdg-open, whose own recommends
# bring an X11 stack; servers and containers sign in with a token instead.
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "xdg-utils")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME "larkbox-desktop")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION "x11")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "larkbox (= ${package_version})")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_REPLACES "larkbox (<< 2.6.0-1)")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_BREAKS "larkbox (<< 2.6.0-1)")
string(CONCAT CPACK_COMPONENT_DESKTOP_DESCRIPTION
  "Desktop window of Larkbox, the Evernote and Yinxiang backup\n"
  "A GTK and WebKit window, larkbox-desktop, that signs in, syncs the local backup of an Evernote or Yinxiang "
  "account, exports it and runs the sync on a schedule, with a menu entry. It uses the command line's package, "
  "larkbox, of the same version.")
# Media types let the window show local files by their kind.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "media-types, xdg-utils")
include(CPack)
