# The Debian package: `cpack` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr (the shipped CA list's place is fixed when the
# program is built, so the package's prefix must be the configured one).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "larkbox")
set(CPACK_PACKAGE_VENDOR "Larkbox")
set(CPACK_PACKAGE_CONTACT "Larkbox maintainers <larkbox@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Back up an Evernote or Yinxiang account into one SQLite file and export it")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Larkbox keeps a complete local backup of one Evernote or Yinxiang account in one SQLite file, keeps it "
  "current by incremental sync and exports it as ENEX, Markdown and HTML files and plain attachments. It has "
  "a command line (larkbox) and a desktop window (larkbox-desktop).")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
# The shared libraries the programs link are found by dpkg-shlibdeps; the
# browser opener is what signing in uses, and media types what the desktop
# window needs to show local files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, media-types")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)
