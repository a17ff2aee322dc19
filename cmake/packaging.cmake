# The engine library's version and SONAME, and what `cmake --install` puts where: the library
# with its SONAME link chain, the public headers, a pkg-config file (glyphora-engine.pc) and a
# CMake package (find_package(GlyphoraEngine) -> GlyphoraEngine::GlyphoraEngine).
#
# The component loader finds libGlyphora<Name>.so beside the real file of the engine library
# (realpath of the loaded path), so the versioned file and its links stay in one directory.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The SONAME follows the major version: a component or client built against 6.x loads any 6.y.
set_target_properties(GlyphoraEngine PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})

install(TARGETS GlyphoraEngine EXPORT GlyphoraEngineTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/glyphora
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

set(GY_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/GlyphoraEngine)
install(EXPORT GlyphoraEngineTargets
  NAMESPACE GlyphoraEngine::
  DESTINATION ${GY_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/GlyphoraEngineConfig.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/GlyphoraEngineConfig.cmake
  INSTALL_DESTINATION ${GY_PACKAGE_DIR})
# Same compatibility rule as the SONAME.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/GlyphoraEngineConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/packaging/GlyphoraEngineConfig.cmake
  ${CMAKE_BINARY_DIR}/packaging/GlyphoraEngineConfigVersion.cmake
  DESTINATION ${GY_PACKAGE_DIR})

# The pkg-config file locates the prefix from its own directory, so that the installed tree
# stays usable wherever `cmake --install --prefix` puts it or it is moved afterwards.
set(GY_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(GY_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(GY_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(GY_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH GY_PC_UP /prefix/${GY_PKGCONFIG_DIR} /prefix)
  string(REGEX REPLACE "/$" "" GY_PC_UP "${GY_PC_UP}")
  set(GY_PC_PREFIX "\${pcfiledir}/${GY_PC_UP}")
  set(GY_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(GY_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/glyphora-engine.pc.in
  ${CMAKE_BINARY_DIR}/packaging/glyphora-engine.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/glyphora-engine.pc DESTINATION ${GY_PKGCONFIG_DIR})
