# The messages in the user's language (GNU gettext; libintl is part of glibc, msgfmt comes from
# the Debian package gettext): every po/LANG.po becomes locale/LANG/LC_MESSAGES/karvento.mo in
# the build tree, where the tests find it through KARVENTO_LOCALEDIR, and in share/locale of an
# install. One catalog for both commands, which share the messages of the layers below them.
# `make translations` (tools/translations) takes the messages of the sources into the catalogs.
include(GNUInstallDirs)
find_program(MSGFMT_EXECUTABLE msgfmt)
if(NOT MSGFMT_EXECUTABLE)
  message(FATAL_ERROR "msgfmt not found: install the Debian package gettext")
endif()
set(KARVENTO_CATALOGS_DIR ${CMAKE_BINARY_DIR}/locale)
file(GLOB KARVENTO_PO_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/po/*.po)
set(KARVENTO_CATALOG_LANGUAGES "")
set(KARVENTO_CATALOGS "")
foreach(po ${KARVENTO_PO_FILES})
  get_filename_component(language ${po} NAME_WE)
  set(dir ${KARVENTO_CATALOGS_DIR}/${language}/LC_MESSAGES)
  add_custom_command(OUTPUT ${dir}/karvento.mo
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                     COMMAND ${MSGFMT_EXECUTABLE} --check -o ${dir}/karvento.mo ${po}
                     DEPENDS ${po} VERBATIM)
  list(APPEND KARVENTO_CATALOG_LANGUAGES ${language})
  list(APPEND KARVENTO_CATALOGS ${dir}/karvento.mo)
endforeach()
add_custom_target(karvento_catalogs ALL DEPENDS ${KARVENTO_CATALOGS})

# The programs find the catalogs from their own place (the way from bin to share/locale), so
# that an install with another PREFIX than the build's finds them too; the full path is for a
# host without /proc.
file(RELATIVE_PATH KARVENTO_LOCALE_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LOCALEDIR})
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/platform/translate.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             KARVENTO_LOCALE_DIR="${CMAKE_INSTALL_FULL_LOCALEDIR}"
             KARVENTO_LOCALE_FROM_BIN="${KARVENTO_LOCALE_FROM_BIN}")

# Every message of the sources has its translation in every catalog, and the German man pages
# are what po4a makes of the English ones.
if(BUILD_TESTING)
  add_test(NAME Translations.Complete COMMAND bash ${CMAKE_SOURCE_DIR}/tools/translations check)
  set_tests_properties(Translations.Complete PROPERTIES LABELS unit)
endif()
