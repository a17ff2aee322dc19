# A client that knows the installed package only through `pkg-config --cflags --libs`: every
# public header compiles alone as C99, the example client builds and runs against the
# installed library, and a component placed beside that library is found through its links.
set(ENV{PKG_CONFIG_LIBDIR} ${GY_PREFIX}/${GY_LIBDIR}/pkgconfig) # this prefix, nothing else
set(ENV{PKG_CONFIG_PATH} "")
set(work ${GY_WORK}/pkgconfig)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

function(pkg_config out)
  execute_process(COMMAND ${GY_PKG_CONFIG} ${ARGN} glyphora-engine
    OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

pkg_config(version --modversion)
if(NOT version STREQUAL GY_VERSION)
  message(FATAL_ERROR "pkg-config reports version ${version}, not ${GY_VERSION}")
endif()
pkg_config(flags --cflags --libs)
separate_arguments(flags UNIX_COMMAND "${flags}")
pkg_config(libdir --variable=libdir)
cmake_path(NORMAL_PATH libdir)
set(installed_libdir ${GY_PREFIX}/${GY_LIBDIR})
cmake_path(NORMAL_PATH installed_libdir)
if(NOT libdir STREQUAL installed_libdir)
  message(FATAL_ERROR "pkg-config libdir ${libdir} is not the installed ${installed_libdir}")
endif()

file(GLOB headers RELATIVE ${GY_PREFIX}/${GY_INCLUDEDIR} ${GY_PREFIX}/${GY_INCLUDEDIR}/glyphora/*.h)
foreach(header IN LISTS headers)
  string(MAKE_C_IDENTIFIER ${header} stem)
  # A header of macros alone would leave the unit empty, which pedantic C refuses.
  file(WRITE ${work}/${stem}.c "#include <${header}>\ntypedef int gy_unit_is_not_empty;\n")
  execute_process(COMMAND ${GY_CC} -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only
                          ${flags} ${work}/${stem}.c
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(link_flags ${GY_SANITIZE} ${flags} -Wl,-rpath,${libdir})
# Runs a program and checks that it loaded the installed engine library.
function(run_installed program)
  execute_process(COMMAND ldd ${program} OUTPUT_VARIABLE loaded COMMAND_ERROR_IS_FATAL ANY)
  string(FIND "${loaded}" "libGlyphoraEngine.so.${GY_SOVERSION} => ${libdir}/" at)
  if(at LESS 0)
    message(FATAL_ERROR "${program} does not load the installed library:\n${loaded}")
  endif()
  execute_process(COMMAND ${program} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

execute_process(COMMAND ${GY_CXX} -std=c++20 -Wall -Wextra -Werror
                        ${GY_SOURCE_DIR}/examples/example_client.cpp ${link_flags}
                        -o ${work}/example_client
  COMMAND_ERROR_IS_FATAL ANY)
unset(ENV{GLYPHORA_COMPONENTS}) # the directory scan over the installed library directory
run_installed(${work}/example_client)

file(COPY ${GY_COMPONENT} DESTINATION ${libdir})
execute_process(COMMAND ${GY_CC} -std=c99 -pedantic -Wall -Wextra -Werror
                        -I${GY_SOURCE_DIR}/tests/fixtures/components
                        ${GY_SOURCE_DIR}/tests/engine/component_api_test.c ${link_flags}
                        -o ${work}/component_client
  COMMAND_ERROR_IS_FATAL ANY)
set(ENV{GLYPHORA_COMPONENTS} _Good)
run_installed(${work}/component_client)
cmake_path(GET GY_COMPONENT FILENAME component)
file(REMOVE ${libdir}/${component})

file(REMOVE_RECURSE ${work})
