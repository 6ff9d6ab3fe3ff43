/* SPDX-License-Identifier: MIT */
/* A .COM program: the tiny model. Code, data, .bss and the stack share one 64 KB segment, and
   DOS loads the file at offset 100h, after the program segment prefix. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The stack grows down from FFFCh over what .bss leaves free; at least this much, which
   scripts/dos-stack-depth.py holds against the program's deepest call chain and its interrupts. */
STACK_RESERVE = 6144;

dos_command_tail = 0x80;

SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.startup)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  __file_end = .;
  ASSERT(__file_end - 0x100 <= 65280, "DOS program: a .COM file holds at most 65,280 bytes")
  /* Nothing runs constructors: every object is ready as the file or the zero fill leaves it. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.* .fini_array .fini_array.* .dtors) }
  ASSERT(SIZEOF(.init_array) == 0, "DOS program: a static object needs a constructor")
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  ASSERT(__bss_end + STACK_RESERVE <= 0xFFFC, "DOS program: code, data, .bss and stack exceed 64 KB")
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.got .got.plt) *(.interp) *(.dynamic) }
}
