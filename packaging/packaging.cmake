# Installation and packaging: the quarn program with its shell completions and manual page,
# and the development server as an optional extra.
#
#   cmake --install <build>                          quarn, completions, man page
#   cmake --install <build> --component devserver    quarn-devserver as well
#   cd <build> && cpack -G DEB                       quarn_<version>_<arch>.deb and
#                                                    quarn-devserver_<version>_<arch>.deb
#
# Completions and the man page are made at build time by the programs just built, from the
# same command tree the program parses with, so they cannot drift from it.
include(GNUInstallDirs)
find_program(QUARN_GZIP gzip REQUIRED)

set(QUARN_CAPTURE ${CMAKE_CURRENT_LIST_DIR}/capture.cmake)
set(QUARN_DOCS_DIR ${CMAKE_BINARY_DIR}/share)

# The man page generator: a program of its own, so that the man page is not a command users
# see in quarn's help.
add_library(quarn_manpage STATIC ${PROJECT_SOURCE_DIR}/src/commands/manpage.cpp)
target_link_libraries(quarn_manpage PUBLIC quarn_commands fmt::fmt)
add_executable(quarn-manpage ${CMAKE_CURRENT_LIST_DIR}/quarn_manpage.cpp)
target_compile_definitions(quarn-manpage PRIVATE QUARN_VERSION="${QUARN_VERSION}")
target_link_libraries(quarn-manpage PRIVATE quarn_manpage)
quarn_unit_tests(manpage SOURCES ${PROJECT_SOURCE_DIR}/src/commands/manpage_test.cpp
  LIBS quarn_manpage)

set(QUARN_COMPLETIONS
  bash ${QUARN_DOCS_DIR}/bash-completion/completions/quarn
  zsh ${QUARN_DOCS_DIR}/zsh/vendor-completions/_quarn
  fish ${QUARN_DOCS_DIR}/fish/vendor_completions.d/quarn.fish)
set(QUARN_DOC_OUTPUTS)
while(QUARN_COMPLETIONS)
  list(POP_FRONT QUARN_COMPLETIONS shell file)
  get_filename_component(dir ${file} DIRECTORY)
  add_custom_command(OUTPUT ${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quarn> -DARGS=completion|${shell}
            -DOUTPUT=${file} -P ${QUARN_CAPTURE}
    DEPENDS quarn ${QUARN_CAPTURE}
    COMMENT "Generating the ${shell} completion of quarn"
    VERBATIM)
  list(APPEND QUARN_DOC_OUTPUTS ${file})
endwhile()

set(QUARN_MANPAGE ${QUARN_DOCS_DIR}/man/man1/quarn.1)
add_custom_command(OUTPUT ${QUARN_MANPAGE} ${QUARN_MANPAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARN_DOCS_DIR}/man/man1
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quarn-manpage> -DOUTPUT=${QUARN_MANPAGE}
          -P ${QUARN_CAPTURE}
  # Debian ships manual pages compressed, without a name or time stamp in the gzip header.
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=${QUARN_GZIP} -DARGS=-9n|-c|${QUARN_MANPAGE}
          -DOUTPUT=${QUARN_MANPAGE}.gz -P ${QUARN_CAPTURE}
  DEPENDS quarn-manpage ${QUARN_CAPTURE}
  COMMENT "Generating the quarn(1) manual page"
  VERBATIM)
list(APPEND QUARN_DOC_OUTPUTS ${QUARN_MANPAGE} ${QUARN_MANPAGE}.gz)
add_custom_target(quarn-docs ALL DEPENDS ${QUARN_DOC_OUTPUTS})

# The quarn program itself is installed by src/ (component "Unspecified"); these join it in
# the main package.
install(FILES ${QUARN_DOCS_DIR}/bash-completion/completions/quarn
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT quarn)
install(FILES ${QUARN_DOCS_DIR}/zsh/vendor-completions/_quarn
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT quarn)
install(FILES ${QUARN_DOCS_DIR}/fish/vendor_completions.d/quarn.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT quarn)
install(FILES ${QUARN_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT quarn)
# Left out of a plain `cmake --install`; asked for by component or through its package.
install(TARGETS quarn-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT devserver EXCLUDE_FROM_ALL)

# Debian packages, one per component group: "quarn" and the optional "quarn-devserver".
string(REGEX REPLACE "^v" "" QUARN_PACKAGE_VERSION "${QUARN_VERSION}")

# Each package carries the licence in Debian's machine-readable form and a changelog,
# compressed as Debian wants it (no name or time stamp in the gzip header).
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in
  ${QUARN_DOCS_DIR}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${QUARN_DOCS_DIR}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=${QUARN_GZIP} -DARGS=-9n|-c|${QUARN_DOCS_DIR}/changelog.Debian
          -DOUTPUT=${QUARN_DOCS_DIR}/changelog.Debian.gz -P ${QUARN_CAPTURE}
  DEPENDS ${QUARN_DOCS_DIR}/changelog.Debian ${QUARN_CAPTURE}
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(quarn-changelog ALL DEPENDS ${QUARN_DOCS_DIR}/changelog.Debian.gz)
foreach(package quarn devserver)
  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/quarn)
  set(options COMPONENT ${package})
  if(package STREQUAL "devserver")
    set(docdir ${CMAKE_INSTALL_DATADIR}/doc/quarn-devserver)
    list(APPEND options EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${QUARN_DOCS_DIR}/changelog.Debian.gz
    DESTINATION ${docdir} ${options})
endforeach()
set(CPACK_PACKAGE_NAME quarn)
set(CPACK_PACKAGE_VERSION ${QUARN_PACKAGE_VERSION})
# The first Debian revision of the release: the changelog is then changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_VENDOR "quarn")
set(CPACK_PACKAGE_CONTACT "quarn maintainers <maintainers@quarn.invalid>")
# No package-wide summary: CPack would put it before each package's own first line.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL Unspecified quarn devserver)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Debug information stays in the build tree; the packages carry stripped programs.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_QUARN_PACKAGE_NAME quarn)
# The first line is the synopsis, the rest the extended description; CPack indents it.
set(CPACK_DEBIAN_QUARN_DESCRIPTION
  "Kolvano project as the issue tracker of a git repository, for coding agents
quarn ties one git repository to one project and Kanban view on a Kolvano task
server. Coding agents list ready work, claim, create and update tasks through
commands that print compact JSON; quarn init onboards a repository with its own
bot user and token. Includes bash, zsh and fish completion and the manual page.")
# git names the current branch for claim and list --branch; libsecret reaches the desktop
# keyring (loaded at run time, so the program works without it and uses a 0600 file).
set(CPACK_DEBIAN_QUARN_PACKAGE_RECOMMENDS "git, libsecret-1-0")
set(CPACK_DEBIAN_QUARN_PACKAGE_SUGGESTS "gnome-keyring, xdg-utils")
# libcurl, libcrypto and libmicrohttpd are opened at run time, when a command first needs them,
# so the dependency scan cannot see them; every server command needs the first two, the
# browser sign-in of init the third.
# 7.85 is the first libcurl with CURLOPT_PROTOCOLS_STR, which keeps followed redirects to
# http and https; the program refuses an older one at load time (minLibCurlVersion in
# src/base/libcurl.hpp), so the two numbers change together.
set(CPACK_DEBIAN_QUARN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), libssl3 (>= 3.0.0), libmicrohttpd12")

set(CPACK_DEBIAN_DEVSERVER_PACKAGE_NAME quarn-devserver)
set(CPACK_DEBIAN_DEVSERVER_DESCRIPTION
  "in-memory development server for quarn
A small server for the part of the Kolvano REST API that quarn uses, kept in
memory. For trying quarn out and for tests; not a Kolvano replacement.")

include(CPack)
cpack_add_component_group(quarn DISPLAY_NAME "quarn")
cpack_add_component_group(devserver DISPLAY_NAME "quarn development server")
cpack_add_component(Unspecified DISPLAY_NAME "quarn program" GROUP quarn REQUIRED)
cpack_add_component(quarn DISPLAY_NAME "completions and manual page" GROUP quarn)
cpack_add_component(devserver DISPLAY_NAME "development server" GROUP devserver DISABLED)
