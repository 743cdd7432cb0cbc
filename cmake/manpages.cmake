# Manual pages of the tools in bin, made at build time from their --help by
# help2man where it is installed (scripts/package.sh installs it). Only the
# tools whose --help ends with exit code 0 have one yet; the others are named
# in the package's lintian overrides.
find_program(QUILLON_HELP2MAN help2man)
if(QUILLON_HELP2MAN)
  set(QUILLON_MANUAL_PAGES
      "qinstall|put the IP-Quillon product into a stand-in machine, or remove an installation"
      "qreg|read and write the stand-in machine's registry"
      "unitsim|play print server units for tests")
  set(pages)
  foreach(entry IN LISTS QUILLON_MANUAL_PAGES)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 tool)
    list(GET entry 1 name)
    set(page ${CMAKE_BINARY_DIR}/man/${tool}.1)
    add_custom_command(OUTPUT ${page}.gz
                       COMMAND ${QUILLON_HELP2MAN} --no-info --version-string=${PROJECT_VERSION} "--name=${name}"
                               --output=${page} $<TARGET_FILE:${tool}>
                       COMMAND gzip -9nf ${page}
                       DEPENDS ${tool}
                       VERBATIM)
    list(APPEND pages ${page}.gz)
  endforeach()
  add_custom_target(quillon_manual_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
