# A CMake client of the installed package: configures, builds and runs the example client
# through find_package(GlyphoraEngine).
set(work ${GY_WORK}/find_package)
file(REMOVE_RECURSE ${work})
set(make_program "")
if(GY_MAKE_PROGRAM)
  set(make_program -DCMAKE_MAKE_PROGRAM=${GY_MAKE_PROGRAM})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${work}
                        -G ${GY_GENERATOR} ${make_program}
                        -DCMAKE_CXX_COMPILER=${GY_CXX} -DCMAKE_BUILD_TYPE=Release
                        "-DCMAKE_CXX_FLAGS=${GY_SANITIZE}"
                        -DCMAKE_PREFIX_PATH=${GY_PREFIX}
                        -DGY_PREFIX=${GY_PREFIX} -DGY_VERSION=${GY_VERSION}
                        -DGY_EXAMPLE=${GY_SOURCE_DIR}/examples/example_client.cpp
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${work} COMMAND_ERROR_IS_FATAL ANY)

execute_process(COMMAND ldd ${work}/example_client OUTPUT_VARIABLE loaded COMMAND_ERROR_IS_FATAL ANY)
string(FIND "${loaded}" "libGlyphoraEngine.so.${GY_SOVERSION} => ${GY_PREFIX}/" at)
if(at LESS 0)
  message(FATAL_ERROR "the client does not load the installed library:\n${loaded}")
endif()
unset(ENV{GLYPHORA_COMPONENTS})
execute_process(COMMAND ${work}/example_client COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${work})
