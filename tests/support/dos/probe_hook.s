# SPDX-License-Identifier: MIT
# PROBE.COM's critical error, test-only: DOSBox raises none, so this int 21h hook raises one.
# For the one function asked for, it calls the int 24h handler as DOS does ("fail" allowed in
# AH bit 3, the error code in DI's low byte), once, and then hands the call to DOS, which gives
# its own answer: as a kernel that returns 5, 3 or 6 after "fail".
        .code16
        .section .text.probe_hook, "ax"
        .globl probe_int21_hook
probe_int21_hook:
        cmpb $0, %cs:probe_raise_code
        je 1f
        cmpb %ah, %cs:probe_raise_function
        jne 1f
        push %ax
        push %di
        movb %cs:probe_raise_code, %al
        dec %al
        xor %ah, %ah
        mov %ax, %di
        mov $0x0800, %ax
        int $0x24
        pop %di
        pop %ax
        movb $0, %cs:probe_raise_code
1:      ljmp *%cs:probe_dos_int21

        .section .data.probe_hook, "aw"
        .globl probe_raise_code, probe_raise_function, probe_dos_int21
# The error code plus 1 to raise at the next call of the function; 0: none.
probe_raise_code:
        .byte 0
probe_raise_function:
        .byte 0
# DOS's own int 21h: offset, segment.
probe_dos_int21:
        .word 0, 0

        .section .note.GNU-stack, "", @progbits
