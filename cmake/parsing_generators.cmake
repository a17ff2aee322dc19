# The build-time generators of the document readers: flex as a DFA table generator for the lexer
# base, and Lemon with our own template for the parser base. Both write into the binary tree;
# nothing generated is committed.
find_program(GY_FLEX_EXECUTABLE flex REQUIRED)
find_program(GY_LEMON_EXECUTABLE lemon REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(GY_LALR_TEMPLATE ${CMAKE_SOURCE_DIR}/documents/parsing/lalr_template.lt)

# gy_flex_tables(target scanner.l namespace): <name>_tables.h with the DFA tables, the rule
# numbers by name and the start conditions, in `namespace`.
function(gy_flex_tables target scanner namespace)
  get_filename_component(name ${scanner} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${dir}/${name}_tables.h ${dir}/${name}.yy.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${GY_FLEX_EXECUTABLE} -Cfe -o ${dir}/${name}.yy.c ${scanner}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/flex_tables.py ${dir}/${name}.yy.c
            ${dir}/${name}_tables.h ${namespace}
    DEPENDS ${scanner} ${CMAKE_SOURCE_DIR}/tools/flex_tables.py
    COMMENT "Extracting the DFA tables of ${name}.l"
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/${name}_tables.h)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

# gy_lemon_parser(target grammar.y tables_namespace): the concrete parser <name>.c (compiled as
# C++), its token codes <name>.h and its tables <name>_tables.h in `tables_namespace`.
function(gy_lemon_parser target grammar tables_namespace)
  get_filename_component(name ${grammar} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${dir}/${name}.c ${dir}/${name}.h ${dir}/${name}.out ${dir}/${name}_tables.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${GY_LEMON_EXECUTABLE} -T${GY_LALR_TEMPLATE} -d${dir} ${grammar}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/lalr_tables.py ${dir}/${name}.c
            ${dir}/${name}.out ${dir}/${name}_tables.h ${tables_namespace}
    DEPENDS ${grammar} ${GY_LALR_TEMPLATE} ${CMAKE_SOURCE_DIR}/tools/lalr_tables.py
    WORKING_DIRECTORY ${dir}
    COMMENT "Generating the parser of ${name}.y"
    VERBATIM)
  set_source_files_properties(${dir}/${name}.c PROPERTIES
    LANGUAGE CXX
    COMPILE_DEFINITIONS "GY_LALR_TABLES_HEADER=\"${name}_tables.h\";GY_LALR_TABLES_NAMESPACE=${tables_namespace}"
    OBJECT_DEPENDS ${dir}/${name}_tables.h)
  target_sources(${target} PRIVATE ${dir}/${name}.c ${dir}/${name}.h ${dir}/${name}_tables.h)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
