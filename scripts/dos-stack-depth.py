#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The deepest stack a DOS program's code can reach, against the reserve its link script keeps.

Each function's frame comes from its prologue (the pushes and the sub from esp) and the most its
body pushes before it takes the pushes back (a call's arguments), the calls from
its direct calls and tail jumps; an indirect call may reach any function whose address the
program names (an immediate operand, or a word in its data) but none already on the chain, as
the program never calls back through a pointer. Interrupt handlers (the BIOS's,
DOS's until it switches stacks, a resident program's) run on the program's stack too and are
given a fixed allowance. The program has no recursion.

usage: dos-stack-depth.py PROGRAM.ELF LINK_SCRIPT
"""
import re
import subprocess
import sys

INTERRUPT_ALLOWANCE = 1024


def disassemble(elf):
    return subprocess.run(['objdump', '-d', '--no-show-raw-insn', '-m', 'i8086', elf],
                          capture_output=True, text=True, check=True).stdout


def data_words(elf):
    dump = subprocess.run(['objdump', '-s', '-j', '.rodata', '-j', '.data', elf],
                          capture_output=True, text=True, check=True).stdout
    raw = bytearray()
    for line in dump.splitlines():
        m = re.match(r'^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})', line)
        if m:
            raw += bytes.fromhex(m.group(1).replace(' ', ''))
    return {int.from_bytes(raw[i:i + 4], 'little') for i in range(0, len(raw) - 3)}


def read_functions(text):
    functions, starts, named = {}, {}, set()
    current = None
    for line in text.splitlines():
        head = re.match(r'^([0-9a-f]+) <(.+)>:$', line)
        if head:
            current = head.group(2)
            starts[int(head.group(1), 16)] = current
            functions[current] = {'frame': 4, 'calls': set(), 'indirect': False, 'prologue': True,
                                  'pushed': 0, 'most_pushed': 0}
            continue
        body = re.match(r'^\s+[0-9a-f]+:\s+(\S+)\s*(.*)$', line)
        if current is None or not body:
            continue
        op, operands = body.groups()
        function = functions[current]
        for immediate in re.findall(r'\$0x([0-9a-f]+)', operands):
            named.add(int(immediate, 16))
        if function['prologue']:
            if op.startswith('push'):
                function['frame'] += 4 if ('%e' in operands or op == 'pushl') else 2
                continue
            sub = re.match(r'\$0x([0-9a-f]+),%esp', operands)
            if op == 'sub' and sub:
                function['frame'] += int(sub.group(1), 16)
            function['prologue'] = False
        else:
            # Arguments pushed in the body, until an add to esp or a pop takes them back.
            size = 4 if ('%e' in operands or op.endswith('l')) else 2
            adjust = re.match(r'\$0x([0-9a-f]+),%esp', operands)
            if op.startswith('push'):
                function['pushed'] += size
            elif op.startswith('pop'):
                function['pushed'] = max(0, function['pushed'] - size)
            elif op.startswith('add') and adjust:
                function['pushed'] = max(0, function['pushed'] - int(adjust.group(1), 16))
            elif op.startswith('sub') and adjust:
                function['pushed'] += int(adjust.group(1), 16)
            function['most_pushed'] = max(function['most_pushed'], function['pushed'])
        target = re.search(r'<([^>+]+)>$', operands)
        if op.startswith('call') or op.startswith('jmp'):
            if '*' in operands and op.startswith('jmp') and '(,%' in operands:
                pass  # a switch's jump table: within the function
            elif '*' in operands:
                function['indirect'] = True
            elif target and target.group(1) != current:
                function['calls'].add(target.group(1))  # a jump to a function's start: a tail call
    for function in functions.values():
        function['frame'] += function['most_pushed']
    return functions, starts, named


def main():
    elf, link_script = sys.argv[1], sys.argv[2]
    reserve = int(re.search(r'STACK_RESERVE\s*=\s*(\d+);', open(link_script).read()).group(1))
    functions, starts, named = read_functions(disassemble(elf))
    addressed = {starts[a] for a in (named | data_words(elf)) if a in starts}
    deepest = {}

    # A function may be on a chain twice (a wait inside a wait's step, the test build's hooks);
    # the program calls nothing a third time over, which only the pointers' guesses would add.
    def depth(name, path):
        if path.count(name) == 2:
            return (0, [])
        key = (name, frozenset(n for n in path if path.count(n) == 1 and n != name), name in path)
        if key not in deepest:
            function = functions[name]
            callees = set(function['calls'])
            if function['indirect']:
                callees |= addressed - set(path) - {name}
            below = max((depth(c, path + (name,)) for c in callees if c in functions),
                        key=lambda d: d[0], default=(0, []))
            deepest[key] = (function['frame'] + below[0], [(name, function['frame'])] + below[1])
        return deepest[key]

    total, chain = depth('_Z4mainiPPc', ())
    print('%s: deepest call chain %d bytes, with interrupts %d, of a %d-byte reserve'
          % (elf, total, total + INTERRUPT_ALLOWANCE, reserve))
    for name, frame in chain:
        print('  %6d  %s' % (frame, name))
    if total + INTERRUPT_ALLOWANCE > reserve:
        sys.exit('%s: the stack may outgrow its reserve' % elf)


main()
