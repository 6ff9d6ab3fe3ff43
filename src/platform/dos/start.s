# SPDX-License-Identifier: MIT
# Start-up of DROPSWAP.COM. DOS loads the file at offset 100h of one segment (CS = DS = ES = SS)
# and sets only SP. The first part runs on any x86, so that an older processor gets a message
# rather than a crash; the compiled code needs a 386.

# Statuses that no table of the program uses.
        .set NEEDS_386, 200
        .set NEEDS_DOS_3_1, 201
        .set NEEDS_WHOLE_SEGMENT, 202

        .code16
        .arch i8086
        .section .startup, "ax"
        .globl _start
_start:
        cld
        # An 8086 or 80186 keeps FLAGS bits 12 to 15 set; a 286 in real mode keeps 12 to 14 clear.
        pushf
        pop %dx
        mov %dx, %ax
        and $0x0FFF, %ax
        push %ax
        popf
        pushf
        pop %ax
        and $0xF000, %ax
        cmp $0xF000, %ax
        je no_386
        mov %dx, %ax
        or $0x7000, %ax
        push %ax
        popf
        pushf
        pop %ax
        push %dx
        popf
        test $0x7000, %ax
        jz no_386

        # DOS 3.1 or later: "fail" as the answer to a critical error needs it. The tests' own
        # programs skip the check, so that they can start the program under any version.
.ifdef ANY_DOS_VERSION
        jmp dos_ok
.endif
        mov $0x30, %ah
        int $0x21
        cmp $3, %al
        jb old_dos
        ja dos_ok
        cmp $10, %ah
        jb old_dos
dos_ok:
        # The whole 64 KB segment: the PSP's word at 2 is the first segment past the program.
        mov 2, %ax
        mov %cs, %bx
        sub %bx, %ax
        cmp $0x1000, %ax
        jb small_segment

        .arch i386
        # The compiled code addresses through ESP and EBP: their upper halves must be 0.
        movl $0xFFFC, %esp
        xorl %ebp, %ebp
        # DOS loads only the file's bytes: the zero fill of .bss is the program's own.
        mov $__bss_start, %di
        mov $__bss_end, %cx
        sub %di, %cx
        xor %al, %al
        rep stosb
        # Critical errors are answered by critical_error below, Ctrl+C and Ctrl+Break ignored;
        # DOS puts back its own handlers when the program ends.
        mov $0x2524, %ax
        mov $critical_error, %dx
        int $0x21
        mov $0x2523, %ax
        mov $ignore_break, %dx
        int $0x21
        # main(0, nullptr): the arguments come from the command tail. A freestanding compiler
        # gives main no C linkage.
        pushl $0
        pushl $0
        calll _Z4mainiPPc
        mov $0x4C, %ah
        int $0x21

        .arch i8086
no_386:
        mov $no_386_message, %dx
        mov $NEEDS_386, %bl
        jmp refuse
old_dos:
        mov $old_dos_message, %dx
        mov $NEEDS_DOS_3_1, %bl
        jmp refuse
small_segment:
        mov $small_segment_message, %dx
        mov $NEEDS_WHOLE_SEGMENT, %bl
refuse:
        mov $0x09, %ah
        int $0x21
        # DOS 1 knows no exit status. 30h changes BX and CX.
        push %bx
        mov $0x30, %ah
        int $0x21
        pop %bx
        cmp $2, %al
        jb 1f
        mov %bl, %al
        mov $0x4C, %ah
        int $0x21
1:      int $0x20

# int 24h: answers "fail" (3), so that the call gives its error; notes the error code (DI's low
# byte) plus 1 for the file layer. Before DOS 3.1, or when DOS does not allow "fail" (AH bit 3
# clear), the answer is "abort" (2), which ends the run at once: say so.
critical_error:
        push %ax
        mov %di, %ax
        inc %al
        movb %al, %cs:dos_critical_error
        pop %ax
        test $0x08, %ah
        jz 1f
        mov $3, %al
        iret
1:      push %ds
        push %dx
        push %cs
        pop %ds
        mov $abort_message, %dx
        mov $0x09, %ah
        int $0x21
        pop %dx
        pop %ds
        mov $2, %al
        iret

# int 23h: Ctrl+C and Ctrl+Break never end a run half-way.
ignore_break:
        iret

no_386_message:
        .ascii "DROPSWAP needs a 386 or later.\r\n$"
old_dos_message:
        .ascii "DROPSWAP needs DOS 3.1 or later.\r\n$"
small_segment_message:
        .ascii "DROPSWAP needs 64 KB of free memory.\r\n$"
abort_message:
        .ascii "DROPSWAP: critical error, the run is aborted.\r\n$"

        .section .bss, "aw", @nobits
        .globl dos_critical_error
dos_critical_error:
        .byte 0

        .section .note.GNU-stack, "", @progbits
