# SPDX-License-Identifier: MIT
# Fails when the DOS program holds an x87 instruction, which a 386 without a 387 cannot run.
execute_process(COMMAND ${OBJDUMP} -d -M i8086 --no-show-raw-insn ${PROGRAM}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${PROGRAM}")
endif()
string(REGEX MATCH "\n[ ]*[0-9a-f]+:[ \t]+f[a-z0-9]+[ \t][^\n]*" x87 "${listing}")
if(x87)
  message(FATAL_ERROR "x87 instruction in ${PROGRAM}:${x87}")
endif()
