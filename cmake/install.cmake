# What `cmake --install` puts in place, and the Debian package CPack makes
# of it:
#   <libdir>/linkport3.so              the component hosts load
#   <includedir>/linkport3.h           its header
#   <libdir>/pkgconfig/linkport3.pc    for hosts built with pkg-config
#   <libdir>/cmake/linkport3/          find_package(linkport3), target linkport3::linkport3
#   <bindir>/jsc-host                  the host tool (a link into its own folder)
#   <libdir>/linkport3/                the tool beside the libraries it loads by
#                                      relative path: the component, the virtual
#                                      probe (sim/libftd2xx.so) and the tracing shim
#   <datadir>/linkport3/boards/        the example board files
#   <mandir>/man1/jsc-host.1           the tool's manual page
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LP3_TOOL_DIR ${CMAKE_INSTALL_LIBDIR}/linkport3)

target_include_directories(linkport3 INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS linkport3 EXPORT linkport3Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/linkport3.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/boards/example.board ${CMAKE_SOURCE_DIR}/boards/delayed.board
        DESTINATION ${CMAKE_INSTALL_DATADIR}/linkport3/boards)
install(FILES ${CMAKE_SOURCE_DIR}/tools/jsc-host.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The virtual probe's library is named as the vendor's: it stays in the
# tool's folder, where it shadows nothing on the system.
if(TARGET ftd2xx_sim)
  install(TARGETS ftd2xx_sim LIBRARY DESTINATION ${LP3_TOOL_DIR}/sim
          RUNTIME DESTINATION ${LP3_TOOL_DIR}/sim)
endif()
if(TARGET d2xx_trace)
  install(TARGETS d2xx_trace LIBRARY DESTINATION ${LP3_TOOL_DIR}/d2xx_trace)
endif()
if(TARGET jsc-host)
  if(WIN32)
    install(TARGETS jsc-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  else()
    # The tool finds the component and the virtual probe beside its own
    # executable (links resolved), so it lives in its folder with a link to
    # the component, and the command on PATH is a link to it.
    install(TARGETS jsc-host RUNTIME DESTINATION ${LP3_TOOL_DIR})
    file(RELATIVE_PATH tool_from_bin /${CMAKE_INSTALL_BINDIR} /${LP3_TOOL_DIR}/jsc-host)
    file(RELATIVE_PATH component_from_tool /${LP3_TOOL_DIR} /${CMAKE_INSTALL_LIBDIR}/linkport3.so)
    install(CODE "
      set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
      file(MAKE_DIRECTORY \"\${root}/${CMAKE_INSTALL_BINDIR}\")
      file(CREATE_LINK \"${tool_from_bin}\" \"\${root}/${CMAKE_INSTALL_BINDIR}/jsc-host\" SYMBOLIC)
      file(CREATE_LINK \"${component_from_tool}\" \"\${root}/${LP3_TOOL_DIR}/linkport3.so\" SYMBOLIC)
      message(STATUS \"Installing links: \${root}/${CMAKE_INSTALL_BINDIR}/jsc-host, \${root}/${LP3_TOOL_DIR}/linkport3.so\")
    ")
  endif()
endif()

# pkg-config: the component has no lib prefix (hosts load it by that name),
# so it is linked by its file name.
file(RELATIVE_PATH LP3_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" LP3_PC_TO_PREFIX "${LP3_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/linkport3.pc.in
               ${CMAKE_BINARY_DIR}/packaging/linkport3.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/linkport3.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(EXPORT linkport3Targets NAMESPACE linkport3::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/linkport3)
configure_package_config_file(${CMAKE_SOURCE_DIR}/packaging/linkport3Config.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/linkport3Config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/linkport3)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/linkport3ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/linkport3Config.cmake
        ${CMAKE_BINARY_DIR}/packaging/linkport3ConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/linkport3)

# `cpack -G DEB` in the build folder makes the Debian package.
set(CPACK_PACKAGE_NAME linkport3)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "linkport3 developers")
set(CPACK_PACKAGE_CONTACT "linkport3 developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "scan-controller component for JTAG probes on an FT2232H bridge, with its host tool")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libftdi1-2")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
