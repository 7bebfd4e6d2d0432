# The distribution's build flags, as dpkg-buildflags gives them (FORTIFY_SOURCE, the stack
# protector, relro and now), for every build that is optimised and not instrumented: the
# programs a user runs and the package are hardened as the distribution's own. The build type
# keeps its say over optimisation and debug information. DEB_BUILD_MAINT_OPTIONS in the
# environment is honoured; unset, it asks for every hardening feature.
option(KARVENTO_BUILDFLAGS "Build with the flags of dpkg-buildflags" ON)
find_program(DPKG_BUILDFLAGS_EXECUTABLE dpkg-buildflags)
if(KARVENTO_BUILDFLAGS AND DPKG_BUILDFLAGS_EXECUTABLE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug"
   AND NOT KARVENTO_SANITIZE AND NOT KARVENTO_TSAN AND NOT KARVENTO_FUZZ)
  set(options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
  if(options STREQUAL "")
    set(options "hardening=+all")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${options}"
                            ${DPKG_BUILDFLAGS_EXECUTABLE} --get ${kind}
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE flags RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed; -DKARVENTO_BUILDFLAGS=OFF builds without")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-O|^-g$")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
  set(KARVENTO_HARDENED ON)
endif()
