# SPDX-License-Identifier: MIT
# The Windows .zip: the two programs, the README and the manual pages as
# plain text, which Windows has no reader for in their own form. The pages
# are the Windows programs' own (doc/windows/), not the Linux ones, and end
# their lines in CR LF.
find_program(GROFF groff REQUIRED)
set(texts)
foreach(page mrvmaint mrvreset)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/windows/${page}.1)
  set(rendered ${CMAKE_CURRENT_BINARY_DIR}/${page}.lf.txt)
  set(text ${CMAKE_CURRENT_BINARY_DIR}/${page}.txt)
  # -P-cbou: no colours, bold, overstrike or underline: letters only.
  add_custom_command(
    OUTPUT ${text}
    COMMAND ${GROFF} -man -Tascii -P-cbou -rLL=78n ${source} > ${rendered}
    COMMAND ${CMAKE_COMMAND} -DIN=${rendered} -DOUT=${text}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/crlf.cmake
    BYPRODUCTS ${rendered}
    DEPENDS ${source} ${CMAKE_CURRENT_SOURCE_DIR}/windows/crlf.cmake)
  list(APPEND texts ${text})
endforeach()
add_custom_target(docs ALL DEPENDS ${texts})
install(FILES ${texts} DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME morvtools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME morvtools-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
