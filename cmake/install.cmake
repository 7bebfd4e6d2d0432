# Installation: the programs in bin, every man page of man/ (compressed, as Debian ships them),
# the message catalogs and every bash completion of completions/, laid out by GNUInstallDirs.
# `make install` runs it with PREFIX and DESTDIR.
include(GNUInstallDirs)

# The directories an install makes are KARVENTO's to take away again: which of the install's
# directories (and the ones above them, up to the first that exists) are missing is noted before
# the first file goes in, and those go into the manifest beside the files, for `make uninstall`.
set(KARVENTO_INSTALL_DIRS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    ${CMAKE_INSTALL_DOCDIR}/examples)
install(CODE "include(\"${CMAKE_BINARY_DIR}/install_made_dirs.cmake\")")

# A page may name the version as @PROJECT_VERSION@; the filled-in pages stand in build/man/.
# The pages of another language stand in man/LANG/ and go to share/man/LANG/.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
file(GLOB KARVENTO_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.[1-8] ${CMAKE_SOURCE_DIR}/man/*/*.[1-8])
set(KARVENTO_COMPRESSED_MAN_PAGES "")
foreach(page ${KARVENTO_MAN_PAGES})
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR}/man ${page})
  string(REGEX REPLACE ".*\\.([1-8])$" "\\1" section ${name})
  get_filename_component(language ${name} DIRECTORY)
  if(language)
    set(language "${language}/")
  endif()
  configure_file(${page} ${CMAKE_BINARY_DIR}/man/${name} @ONLY)
  set(compressed ${CMAKE_BINARY_DIR}/man/${name}.gz)
  # -n: no name or time stamp in the archive, so that the same page gives the same bytes.
  add_custom_command(OUTPUT ${compressed}
                     COMMAND sh -c "${GZIP_EXECUTABLE} -9nc \"$1\" > \"$2\"" sh ${CMAKE_BINARY_DIR}/man/${name}
                             ${compressed}
                     DEPENDS ${CMAKE_BINARY_DIR}/man/${name} VERBATIM)
  list(APPEND KARVENTO_COMPRESSED_MAN_PAGES ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/${language}man${section})
  list(APPEND KARVENTO_INSTALL_DIRS ${CMAKE_INSTALL_MANDIR}/${language}man${section})
endforeach()
add_custom_target(karvento_man_pages ALL DEPENDS ${KARVENTO_COMPRESSED_MAN_PAGES})

# The message catalogs of cmake/translations.cmake.
foreach(language ${KARVENTO_CATALOG_LANGUAGES})
  install(FILES ${KARVENTO_CATALOGS_DIR}/${language}/LC_MESSAGES/karvento.mo
          DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
  list(APPEND KARVENTO_INSTALL_DIRS ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()

file(GLOB KARVENTO_COMPLETIONS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/completions/*)
install(FILES ${KARVENTO_COMPLETIONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The README and the documents beside it, where its links find them; the licences of the
# programs and of what they link, and the history, both as Debian keeps them.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/package/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/doc DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(KARVENTO_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${KARVENTO_CHANGELOG}
                   COMMAND sh -c "${GZIP_EXECUTABLE} -9nc \"$1\" > \"$2\"" sh ${CMAKE_SOURCE_DIR}/package/changelog
                           ${KARVENTO_CHANGELOG}
                   DEPENDS ${CMAKE_SOURCE_DIR}/package/changelog VERBATIM)
add_custom_target(karvento_changelog ALL DEPENDS ${KARVENTO_CHANGELOG})
install(FILES ${KARVENTO_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The sample database, to copy and try: karvento ADRESSEN.
install(FILES ${KARVENTO_SAMPLE} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The programs once the whole directory is read, so that a tool defined further down is
# installed too; the print command is a script.
set(KARVENTO_PROGRAMS karvento kvtool)
set(KARVENTO_SCRIPTS ${CMAKE_SOURCE_DIR}/print/karvento-print)
install(PROGRAMS ${KARVENTO_SCRIPTS} DESTINATION ${CMAKE_INSTALL_BINDIR})
function(karvento_install_programs)
  foreach(program ${KARVENTO_PROGRAMS})
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL karvento_install_programs)
# Once every install rule is known: the check of the directories, and last of all, once every
# file is in, the directories made into the manifest.
function(karvento_install_made_dirs)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/install_made_dirs.cmake @ONLY CONTENT [[
set(karvento_made_dirs "")
foreach(dir @KARVENTO_INSTALL_DIRS@)
  set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  while(NOT dir STREQUAL "/" AND NOT dir STREQUAL "" AND NOT IS_DIRECTORY "$ENV{DESTDIR}${dir}")
    list(APPEND karvento_made_dirs "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
]])
  install(CODE [[
    list(REMOVE_DUPLICATES karvento_made_dirs)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${karvento_made_dirs})
  ]])
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL karvento_install_made_dirs)

# The install tree, checked in a directory of its own: programs, man pages (rendered without
# a warning) and completions.
if(BUILD_TESTING)
  function(karvento_install_test)
    set(programs "")
    foreach(program ${KARVENTO_PROGRAMS})
      if(TARGET ${program})
        list(APPEND programs ${program})
      endif()
    endforeach()
    foreach(script ${KARVENTO_SCRIPTS})
      get_filename_component(name ${script} NAME)
      list(APPEND programs ${name})
    endforeach()
    string(REPLACE ";" " " programs "${programs}")
    add_test(NAME Install.Tree
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/install_tree_test.sh ${CMAKE_BINARY_DIR}
                     ${CMAKE_SOURCE_DIR} "${programs}")
    add_test(NAME Install.DebianPackage
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/package_test.sh ${CMAKE_BINARY_DIR}
                     ${CMAKE_SOURCE_DIR} "${programs}")
    # Both run an install in the build tree, which writes its manifest there.
    set_tests_properties(Install.Tree Install.DebianPackage PROPERTIES LABELS install RESOURCE_LOCK install_manifest)
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL karvento_install_test)
  add_test(NAME Install.ManPagesWithoutWarnings
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/man_pages_test.sh ${CMAKE_BINARY_DIR}/man)
  add_test(NAME Install.CommandLineOptions
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/options_test.sh $<TARGET_FILE:karvento>
                   ${KARVENTO_CATALOGS_DIR})
  add_test(NAME Install.Packages COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/packages_test.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(Install.ManPagesWithoutWarnings Install.CommandLineOptions Install.Packages PROPERTIES LABELS install)
  if(KARVENTO_HARDENED)
    add_test(NAME Install.Hardened
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/hardening_test.sh $<TARGET_FILE:karvento>
                     $<TARGET_FILE:kvtool>)
    set_tests_properties(Install.Hardened PROPERTIES LABELS install)
  endif()
endif()
