; Stack and data-ROM walker for the DSP-1 tests, in 16-bit mode throughout. For each word N
; (1-16) the S-CPU sends, it gives two words back:
;   the sum of data ROM words N-1 down to 0 (RP walks down from N-1),
;   N again, counted by N nested calls that each add one on their way back (N = 16 uses
;   every level of the 16-entry stack).
; Word 1023 of the data ROM is a mark the tests read back.
boot:   jrqm    boot                    ; the usual first word; RQM is 0 after a reset
start:  op      mov dr, non             ; ask for N
wait_n: jrqm    wait_n
        op      mov drnf, b             ; B counts the words
        op      mov drnf, tr            ; TR keeps N
        op      mov drnf, a
        op      dec a
        op      mov a, rp               ; RP = N - 1
        ld      0, a
sum:    op      add a, idb | mov rom, non | rp-
        op      dec b
        jnzb    sum
        op      mov a, dr               ; the sum out
out_sum:
        jrqm    out_sum
        op      mov tr, b               ; B = N levels
        ld      0, a
        call    descend
        op      mov a, dr               ; the depth out
out_depth:
        jrqm    out_depth
        jmp     start

descend:
        op      dec b
        jzb     bottom                  ; the deepest level returns at once
        call    descend
bottom: rt      inc a                   ; every return counts one

        .data
table:  .dw     1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43, 46
        .org    1023
        .dw     $5A3C
