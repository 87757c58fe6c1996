# Installation layout and the release packages (.tar.gz and .deb).
#
#   cmake --install build --prefix /usr/local
#   (cd build && cpack)          # or scripts/package, which also checks the .deb
#
# The completion scripts come from the built executable itself, so they always
# match its commands (a cross build runs it under CMAKE_CROSSCOMPILING_EMULATOR).

include(GNUInstallDirs)

set(PW_DIST_DIR ${PROJECT_BINARY_DIR}/dist)
set(PW_COMPLETIONS "")
set(PW_MAN_GZ "")
foreach(tool planwarden planwarden-test)
  foreach(shell bash zsh fish powershell)
    set(out ${PW_DIST_DIR}/${tool}.completion.${shell})
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${tool} completion ${shell} > ${out}
      DEPENDS ${tool}
      COMMENT "Writing the ${shell} completion script of ${tool}"
      VERBATIM)
    list(APPEND PW_COMPLETIONS ${out})
  endforeach()

  # Debian wants man pages compressed; -n keeps the archive reproducible.
  set(man_gz ${PW_DIST_DIR}/${tool}.1.gz)
  add_custom_command(
    OUTPUT ${man_gz}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/man/${tool}.1 > ${man_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${tool}.1
    VERBATIM)
  list(APPEND PW_MAN_GZ ${man_gz})
endforeach()

# Part of the default build only where packages are made from: sanitizer and
# fuzzing builds would run an instrumented executable here for nothing.
if(PW_SANITIZE OR PW_TSAN OR PW_FUZZ)
  add_custom_target(pw_dist_files DEPENDS ${PW_COMPLETIONS} ${PW_MAN_GZ})
else()
  add_custom_target(pw_dist_files ALL DEPENDS ${PW_COMPLETIONS} ${PW_MAN_GZ})
endif()

install(TARGETS planwarden planwarden-test RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PW_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(tool planwarden planwarden-test)
  install(FILES ${PW_DIST_DIR}/${tool}.completion.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
  install(FILES ${PW_DIST_DIR}/${tool}.completion.zsh
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _${tool})
  install(FILES ${PW_DIST_DIR}/${tool}.completion.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d RENAME ${tool}.fish)
  install(FILES ${PW_DIST_DIR}/${tool}.completion.powershell
          DESTINATION ${CMAKE_INSTALL_DATADIR}/planwarden/completions RENAME ${tool}.ps1)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/.github/planwarden-matcher.json
              ${PROJECT_SOURCE_DIR}/.github/planwarden-test-matcher.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/planwarden/ci)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/lint-policies
        DESTINATION ${CMAKE_INSTALL_DATADIR}/planwarden/ci)
install(FILES ${PROJECT_SOURCE_DIR}/schema/policy.schema.json
              ${PROJECT_SOURCE_DIR}/schema/planwarden-test.schema.json
              ${PROJECT_SOURCE_DIR}/schema/junit.xsd
        DESTINATION ${CMAKE_INSTALL_DATADIR}/planwarden/schema)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/policies
        DESTINATION ${CMAKE_INSTALL_DATADIR}/planwarden/examples)

set(CPACK_PACKAGE_NAME planwarden)
set(CPACK_PACKAGE_VERSION ${Version})
set(CPACK_PACKAGE_VENDOR "planwarden")
set(CPACK_PACKAGE_CONTACT "planwarden maintainers <maintainers@planwarden.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Policy checker for Terraform configurations, plans and states")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "planwarden evaluates the rules of a YAML policy file against the JSON that\n"
       "Terraform produces (configuration, plan or state) at four stages of a run,\n"
       "and lints policy files; planwarden-test runs policies' test cases. Two\n"
       "static executables.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://planwarden.example/docs")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/;/\\\\.git/")

# The archive unpacks into planwarden-<version>-linux-<arch>/ with bin/, share/;
# the package installs under /usr.
# A cross build names the target's architecture in Debian's words, not the host's.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(PW_DEB_ARCH arm64)
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE PW_DEB_ARCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT PW_DEB_ARCH)
  set(PW_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME planwarden-${Version}-linux-${PW_DEB_ARCH})
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PW_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)  # fully static: no library dependencies
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/packaging_generators.cmake)

include(CPack)
