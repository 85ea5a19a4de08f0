# What `cmake --install` puts under the prefix, the CMake package that lets
# other programs find_package(Kavo) and link Kavo::engine, and the .deb that
# CPack makes of the same tree. Included last from the top CMakeLists.txt, once
# every target exists.
include(CMakePackageConfigHelpers)

set(KAVO_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kavo)

# The engine, its one public header (include/kavo/Kavo.h, as its
# INSTALL_INTERFACE include folder expects), and the programs.
# PUBLIC_HEADER is written relative to Kavo/, but install() would read it
# relative to the folder it is called from: made absolute first.
get_target_property(kavo_engine_dir kavo_engine SOURCE_DIR)
get_target_property(kavo_public_headers kavo_engine PUBLIC_HEADER)
set(kavo_public_header_paths)
foreach(header IN LISTS kavo_public_headers)
  cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY ${kavo_engine_dir})
  list(APPEND kavo_public_header_paths ${header})
endforeach()
set_target_properties(kavo_engine PROPERTIES PUBLIC_HEADER "${kavo_public_header_paths}")
install(TARGETS kavo_engine EXPORT KavoTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kavo)
install(TARGETS kavo-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET kavo_plot_module)
  # kavo-cli --plot loads kavo-plot.so from ../lib/kavo/ beside its own
  # folder: a private module, not a library for others, so no run path, no
  # SONAME and no execute bit. dpkg-shlibdeps reads it too, so the .deb
  # depends on the Qt libraries it needs.
  cmake_path(SET kavo_plot_module_dir NORMALIZE "${CMAKE_INSTALL_BINDIR}/../lib/kavo")
  set_target_properties(kavo_plot_module PROPERTIES INSTALL_RPATH "")
  install(TARGETS kavo_plot_module LIBRARY DESTINATION ${kavo_plot_module_dir}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
# The workflow that runs a large reference in parts, with its example configuration.
install(FILES ${PROJECT_SOURCE_DIR}/workflow/Snakefile ${PROJECT_SOURCE_DIR}/workflow/config.yaml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kavo/workflow)

if(TARGET kavo)
  # qt_standard_project_setup gives executables an $ORIGIN run path for
  # libraries installed beside them; KAVO installs no shared library that a
  # program links (kavo-cli loads its module by its path), and Debian
  # discourages run paths, so the window carries none.
  set_target_properties(kavo PROPERTIES INSTALL_RPATH "")
  install(TARGETS kavo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/app/kavo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/app/kavo.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
endif()

# The package: Kavo::engine, plus what its static library still needs at link
# time (zlib, threads), found again by KavoConfig.cmake on the consumer's side.
install(EXPORT KavoTargets NAMESPACE Kavo:: DESTINATION ${KAVO_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KavoConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/KavoConfig.cmake
                              INSTALL_DESTINATION ${KAVO_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KavoConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KavoConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/KavoConfigVersion.cmake
        DESTINATION ${KAVO_CMAKE_PACKAGE_DIR})

# The .deb: from build/release, `cpack -G DEB` writes kavo_<version>_amd64.deb.
set(CPACK_PACKAGE_NAME kavo)
set(CPACK_PACKAGE_VENDOR "KAVO developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maximal unique matches (MUMs) shared by DNA sequences")
set(CPACK_PACKAGE_DESCRIPTION [[KAVO builds the suffix tree of one reference sequence and streams further
sequences through it, reporting the MUMs common to all of them: kavo-cli for
scripts and pipelines, the desktop window kavo, the Python module kavo, and
the engine as a static library with a CMake package (find_package(Kavo),
target Kavo::engine).]])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KAVO developers")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps (dpkg-dev) works out the libraries the programs load, with
# their versions; the Qt platform plugins are loaded at run time, unseen by it,
# and the window cannot start without them, nor kavo-cli --plot label its
# picture without a font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(kavo_package_depends)
if(TARGET kavo OR TARGET kavo_plot_module)
  list(APPEND kavo_package_depends qt6-qpa-plugins fonts-dejavu-core)
endif()
# The Python module is built for one Python version and imports NumPy, neither
# of which dpkg-shlibdeps sees.
if(TARGET kavo_python)
  set(kavo_python_version ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  math(EXPR kavo_python_next "${Python3_VERSION_MINOR} + 1")
  list(APPEND kavo_package_depends "python3 (>= ${kavo_python_version})"
       "python3 (<< ${Python3_VERSION_MAJOR}.${kavo_python_next})" python3-numpy)
endif()
list(JOIN kavo_package_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_GENERATOR DEB)
include(CPack)
