# Manual pages: one talwick-*(1) page per program, made at build time from the
# program's own --help text by scripts/make-manpage.py, so the help text in
# the program's source is the one source of both.  Installed under
# share/man/man1.  Without Python the pages are left out, with a message.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "Python 3 not found: the manual pages are not made")
  return()
endif()
set(TALWICK_MAN_DIR ${CMAKE_BINARY_DIR}/man/man1)
file(MAKE_DIRECTORY ${TALWICK_MAN_DIR})
set(TALWICK_MAN_PAGES "")
foreach(program ${TALWICK_PROGRAMS})
  set(page ${TALWICK_MAN_DIR}/${program}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make-manpage.py
      $<TARGET_FILE:${program}> ${program} ${PROJECT_VERSION} ${page} ${TALWICK_PROGRAMS}
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/scripts/make-manpage.py
    COMMENT "Writing the manual page ${program}(1)"
    VERBATIM)
  list(APPEND TALWICK_MAN_PAGES ${page})
endforeach()
add_custom_target(talwick_man_pages ALL DEPENDS ${TALWICK_MAN_PAGES})
install(FILES ${TALWICK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
