# SPDX-License-Identifier: MIT
# cmake -DIN=file -DOUT=file -P crlf.cmake: copies IN to OUT with every line
# ending in CR LF, as Windows' own editors expect of a text.
if(NOT DEFINED IN OR NOT DEFINED OUT)
  message(FATAL_ERROR "usage: cmake -DIN=file -DOUT=file -P crlf.cmake")
endif()
file(READ "${IN}" text)
# Lines that already end in CR LF keep one CR.
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
