# SPDX-License-Identifier: MIT
# The Windows .zip: the two programs, the README and the manual pages as
# plain text, which Windows has no reader for in their own form.
find_program(GROFF groff REQUIRED)
set(texts)
foreach(page mrvmaint mrvreset)
  # -P-cbou: no colours, bold, overstrike or underline: letters only.
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${page}.txt
    COMMAND ${GROFF} -man -Tascii -P-cbou -rLL=78n ${CMAKE_CURRENT_SOURCE_DIR}/${page}.1
            > ${CMAKE_CURRENT_BINARY_DIR}/${page}.txt
    DEPENDS ${page}.1)
  list(APPEND texts ${CMAKE_CURRENT_BINARY_DIR}/${page}.txt)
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
