// The machine's assembler: readable text into bytecode of exactly the
// machine's encoding (big-endian operands, both polygon forms, the condition
// byte of the conditional jump).
//
// Source: one statement a line; ';' starts a comment. "name:" defines a label.
// Numbers are decimal, 0x hex or 'c'; values may add or subtract names.
// Variables are written v0 to v255 (or any value). Directives:
//   .equ NAME value     .byte a, b, ...     .word a, ...   (big-endian)
//   .org address        .include "file"     (relative to the including file)
// Mnemonics, by opcode:
//   0 set v, imm     1 mov d, s     2 add d, s     3 addi v, imm    4 call addr
//   5 ret            6 yield        7 jmp addr     8 start task, addr
//   9 djnz v, addr   10 jeq/jne/jgt/jge/jlt/jle v, operand, addr
//                       (operand vN: a variable; 0..255: a byte; else or with
//                        the .w suffix: two bytes) and jcc cond, v, operand, addr
//                       with the raw condition byte
//   11 palette n     12 tasks first, last, mode    13 page n     14 fill page, colour
//   15 copy source, destination                    16 show page  17 end
//   18 text id, column, line, colour               19 sub d, s   20 andi v, imm
//   21 ori v, imm    22 shl v, imm  23 shr v, imm  24 sound id, rate, volume, channel
//   25 load id       26 music id    27 nop
// Polygons (offset = byte offset of the shape in the polygon data, even):
//   poly80 offset, x, y              the four-byte form (x, y 0..255)
//   poly offset, x, y [, zoom]       the 0x40 form from the part's data
//   polys offset, x, y               the 0x40 form from the shared data (zoom 64)
//   x and y: vN a variable, 0..511 a byte (+256 flag), =value two bytes signed;
//   zoom: vN a variable or 0..255 a byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Assembles source text; file names the source for messages and includes.
// An included file is looked for beside the including one, then in each of
// includeDirs. On failure returns false with "file:line: message" lines in
// errors.
bool AssembleVm(const std::string& source, const std::string& file, std::vector<std::uint8_t>* out, std::string* errors,
                const std::vector<std::string>& includeDirs = {});
