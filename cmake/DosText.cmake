# SPDX-License-Identifier: MIT
# A text file for DOS: code page 437 (characters it lacks transliterated), CR LF line ends.
execute_process(COMMAND ${ICONV} -f UTF-8 -t CP437//TRANSLIT ${FROM}
  OUTPUT_VARIABLE text RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "iconv cannot write ${FROM} in code page 437")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TO} "${text}")
