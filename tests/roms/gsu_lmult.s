; LMULT's two results when its destination is R4, where it also puts the low word. The GSU
; writes the low word to R4 first and the destination last, so "with r4; lmult" leaves the
; high word in R4 (and "to r4", multiplying R0, the same). Plain LMULT into R0 shows both
; words for comparison.
; Results in game-pak RAM: $0000 R4 after WITH R4 (R4 = $1234, R6 = $5678), $0002 R4 after
; TO R4 (R0 = $8001, R6 = $0003), $0004/$0006 R0 and R4 after a plain LMULT of the same pair.
; In WRAM: $1A = $5A once the GSU stopped.
.include "header.inc"
.include "boot.inc"
.include "gsu.inc"
.include "gsu_run.inc"

.p816
.smart

SNES_HEADER "GSU LMULT", $20, $15, $07, $00, $05
SNES_VECTORS nmi, gsu_irq, reset

DONE = $1A

.segment "CODE"

reset:
    GSU_BOARD_RESET
    lda #$18
    sta $303A               ; ROM and RAM given to the GSU
    GSU_RUN gsu_main
    lda #$5A
    sta DONE
forever:
    bra forever

nmi:
    rti

    GSU_RUN_SUPPORT

.segment "BANK1"

gsu_main:
    gsu_begin
    iwt r4, #$1234
    iwt r6, #$5678
    with r4
    lmult
    sm ($0000), r4          ; high word of $1234 x $5678
    iwt r0, #$8001
    iwt r6, #$0003
    to r4
    lmult
    sm ($0002), r4          ; high word of $8001 x 3, signed
    iwt r0, #$8001
    lmult
    sm ($0004), r0          ; high word
    sm ($0006), r4          ; low word
    stop
    nop
    gsu_end
