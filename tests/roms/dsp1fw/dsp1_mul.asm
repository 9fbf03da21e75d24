; Multiplier firmware for the DSP-1 tests. It waits for a command byte in 8-bit mode:
;   $00  16-bit mode: takes K and L (signed words, low byte first), gives M then N
;        (two words: M:N is twice the signed 32-bit product K x L)
;   $01  8-bit mode: takes K and L as bytes (0-255), gives N low, N high, M low, M high
; and ignores any other byte. Every transfer follows the chip's handshake: RQM 1 asks the
; S-CPU to move DR, and its move clears RQM again.
boot:   jrqm    boot                    ; the usual first word; RQM is 0 after a reset
start:  ld      $00FF, tr               ; the mask of a byte moved in 8-bit mode

command:
        ld      $0400, sr               ; 8-bit mode (DRC)
        op      mov dr, non             ; RQM := 1: ready for a command
wait_command:
        jrqm    wait_command
        op      mov drnf, a
        op      and a, idb | mov tr, non
        jza     mul16
        op      dec a
        jza     mul8
        jmp     command

mul16:  ld      $0000, sr               ; 16-bit mode
        op      mov dr, non             ; ask for K
wait_k: jrqm    wait_k
        op      mov dr, k               ; K, and ask for L
wait_l: jrqm    wait_l
        op      mov drnf, l             ; M and N follow K and L after this word
        ld      0, a
        op      or a, m
        op      mov a, dr               ; M out
wait_m: jrqm    wait_m
        ld      0, a
        op      or a, n
        op      mov a, dr               ; N out
wait_n: jrqm    wait_n
        jmp     command

mul8:   op      mov dr, non             ; ask for K
wait_k8:
        jrqm    wait_k8
        op      mov drnf, a
        op      and a, idb | mov tr, non
        op      mov a, k
        op      mov dr, non             ; ask for L
wait_l8:
        jrqm    wait_l8
        op      mov drnf, a
        op      and a, idb | mov tr, non
        op      mov a, l
        ld      0, b
        op      or b, m                 ; B = M
        ld      0, a
        op      or a, n                 ; A = N
        op      mov a, dr               ; N low
out_nl: jrqm    out_nl
        op      xchg a
        op      mov a, dr               ; N high
out_nh: jrqm    out_nh
        op      mov b, dr               ; M low
out_ml: jrqm    out_ml
        op      xchg b
        op      mov b, dr               ; M high
out_mh: jrqm    out_mh
        jmp     command
