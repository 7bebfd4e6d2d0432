# The Debian package (`make deb`): both programs, their man pages and completions, as the
# install rules lay them out below /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME karvento)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KARVENTO maintainers <karvento@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "card-index database for the 80 x 25 text terminal")
# The long description; CPack indents it for the control file and makes an empty line " .".
set(CPACK_PACKAGE_DESCRIPTION
    "KARVENTO keeps card files of 2 to 8 named lines per record, in name order.
From one menu driven by digit keys the user enters, shows, prints, deletes
and changes records, found by a prefix search on a chosen line, and loads,
saves, creates, lists and deletes database files. The screens are in German.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# lintian --pedantic finds no error and no warning. It informs of binary-has-unneeded-section
# for .comment, the compilers' names and versions: CPack's strip keeps it and takes no options,
# and it comes from the C runtime's own objects too, so no compiler flag takes it away.
# The libraries the programs link, found by dpkg-shlibdeps (Debian dpkg-dev); named by hand
# where it is missing.
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_EXECUTABLE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libncursesw6, libstdc++6, libtinfo6, libutf8proc2")
endif()
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
# Once the whole directory is read, when it is known whether kvtool is built.
macro(karvento_package)
  if(TARGET kvtool)
    string(APPEND CPACK_PACKAGE_DESCRIPTION "

kvtool, the companion command, exports, imports, searches and checks the
databases from scripts.")
  endif()
  include(CPack)
endmacro()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL karvento_package)
