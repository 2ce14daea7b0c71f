# Read by cpack before it makes a package. The programs look for their CA
# list under the prefix they were built with, and Debian packages install
# into /usr: a package for any other prefix would install programs that
# cannot find it.
if(NOT CPACK_LARKBOX_CONFIGURED_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "The Debian packages install into /usr, but this build is configured for ${CPACK_LARKBOX_CONFIGURED_PREFIX}: "
    "build them with scripts/release-build.sh (or configure with -DCMAKE_INSTALL_PREFIX=/usr); "
    "for another prefix use cmake --install.")
endif()
if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "The Debian packages install into /usr, where the programs look for their CA list, "
    "not into ${CPACK_PACKAGING_INSTALL_PREFIX}; for another prefix use cmake --install.")
endif()
