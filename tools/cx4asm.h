// A small assembler for CX4 programs, for the project's test programs: one instruction a line,
// one 16-bit word each, assembled into a program image the S-CPU has the chip cache from ROM.
//
//     ; a comment                     (to the end of the line)
//     loop:                           a label: the word index it stands at
//         ld    a, r0                 A = GPR 0
//         add   a<<8, #$10            A = (A << 8) + $10
//         sub   a, #1
//         skipz 1                     skip the next word when Z = 1
//         jmp   loop
//         halt
//
// Operands:
//   src       a special register or "#imm" (0-255, or a label: its word index & $FF)
//   register  r0-r15, mulh mull mdr rom ram mar dpr pc p busrom busram, or a number 0-$7F
//   a<<s      a, a<<1, a<<8, a<<16: the shifted A of the ALU forms
//   target    a label or a number 0-255: the word in the page (add "far" to load PB from P)
//
// Instructions:
//   nop  wait  ret  incmar  sxb  sxw  clear  halt
//   jmp jz jc jn jv  [far] target          call callz callc calln callv  [far] target
//   skipv skipc skipz skipn  0|1           skip the next word when the flag equals the bit
//   add sub rsub xnor xor and or  a<<s, src   (rsub: A = src - A<<s)
//   cmp  a<<s, src  (flags of A<<s - src)      rcmp  a<<s, src  (flags of src - A<<s)
//   mul src         lsr asr ror shl  src  (a count; #0-31)
//   ld a|mdr|mar, src     ld p, rN|#imm     setpl #imm     setph #imm (0-$7F)
//   ldram 0-2, [a]|[dpr+imm]    stram 0-2, [a]|[dpr+imm]    (a byte of the RAM register)
//   rdrom a|#index (0-$3FF)     st register, a|mdr     swap rN
//   .word value[, value...]
// Numbers: decimal, $hex or %binary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Assembles the whole source. On failure returns false with "line N: what" in error.
bool cx4_assemble(const std::string& source, std::vector<uint16_t>* words, std::string* error);
