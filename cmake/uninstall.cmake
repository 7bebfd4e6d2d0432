# Removes what an install listed in its manifest: the files, then the directories it made and
# those of KARVENTO's own (share/doc/karvento and what lies in it), each only once it is empty,
# so that what someone else put there stays, and so does the directory that holds it.
#   cmake -DMANIFEST=build/installed_files.txt -P cmake/uninstall.cmake
if(NOT DEFINED MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} missing (make install writes it)")
endif()
file(STRINGS "${MANIFEST}" entries)
set(dirs "")
foreach(entry ${entries})
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    list(APPEND dirs "${entry}")
    continue()
  endif()
  if(IS_SYMLINK "${entry}" OR EXISTS "${entry}")
    message(STATUS "Removing ${entry}")
    file(REMOVE "${entry}")
    if(IS_SYMLINK "${entry}" OR EXISTS "${entry}")
      message(FATAL_ERROR "could not remove ${entry}")
    endif()
  endif()
  # The directories on the way up from a file in share/doc/karvento, that one included: an
  # install over an earlier one did not make them, yet they are ours.
  if(entry MATCHES "^(.*/share/doc/karvento)/")
    set(top "${CMAKE_MATCH_1}")
    get_filename_component(dir "${entry}" DIRECTORY)
    while(NOT dir STREQUAL top)
      list(APPEND dirs "${dir}")
      get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
    list(APPEND dirs "${top}")
  endif()
endforeach()
list(REMOVE_DUPLICATES dirs)
# The deepest first, so that a directory is empty when its turn comes.
list(SORT dirs ORDER DESCENDING)
foreach(dir ${dirs})
  # rmdir takes a directory only when it is empty.
  execute_process(COMMAND rmdir "${dir}" RESULT_VARIABLE kept ERROR_QUIET)
  if(NOT kept)
    message(STATUS "Removing ${dir}")
  endif()
endforeach()
file(REMOVE "${MANIFEST}")
