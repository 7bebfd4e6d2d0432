# Removes what an install listed in its manifest, then the directories that are KARVENTO's own
# (share/doc/karvento and what lies in it) once they are empty. Shared directories (bin,
# share/man/man1, ...) stay, as other programs' files may stand there.
#   cmake -DMANIFEST=build/installed_files.txt -P cmake/uninstall.cmake
if(NOT DEFINED MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} missing (make install writes it)")
endif()
file(STRINGS "${MANIFEST}" files)
set(ours "")
foreach(file ${files})
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
    if(EXISTS "${file}")
      message(FATAL_ERROR "could not remove ${file}")
    endif()
  endif()
  # The directories on the way up from a file in share/doc/karvento, that one included.
  if(file MATCHES "^(.*/share/doc/karvento)/")
    set(top "${CMAKE_MATCH_1}")
    get_filename_component(dir "${file}" DIRECTORY)
    while(NOT dir STREQUAL top)
      list(APPEND ours "${dir}")
      get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
    list(APPEND ours "${top}")
  endif()
endforeach()
list(REMOVE_DUPLICATES ours)
# The deepest first, so that a directory is empty when its turn comes.
list(SORT ours ORDER DESCENDING)
foreach(dir ${ours})
  # rmdir takes a directory only when it is empty: what someone put there stays, and so does it.
  execute_process(COMMAND rmdir "${dir}" RESULT_VARIABLE kept ERROR_QUIET)
  if(NOT kept)
    message(STATUS "Removing ${dir}")
  endif()
endforeach()
file(REMOVE "${MANIFEST}")
