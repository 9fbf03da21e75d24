; H/V IRQ programme for the end-to-end runs. The reset code enables NMI and idles in WAI with
; IRQs unmasked. Each NMI entry k (1, 2, ...) first records the IRQ count and the line of the
; last IRQ (latched beam position) in word tables at $7E:0200 + 2k and $7E:0300 + 2k, then
; programs HTIME, VTIME and $4200 from row k of the programme table (the last row once the
; table runs out). Every programme is held for three entries, so all but the first frame of
; each one run under the same programming from start to end. The IRQ handler acknowledges
; through $4211, latches the beam and counts.
.include "header.inc"
.include "boot.inc"

.p816
.smart

.segment "ZEROPAGE"
nmi_count: .res 2
irq_count: .res 2
irq_line:  .res 2

.segment "CODE"

; One programme: $4200 value, HTIME, VTIME (8-byte rows, three rows per programme).
.macro PROGRAMME mode, htime, vtime
    .repeat 3
    .word mode, htime, vtime, 0
    .endrepeat
.endmacro

programmes:
    PROGRAMME $A0, $01FF, 100       ; V-IRQ on line 100
    PROGRAMME $90, 128, $01FF       ; H-IRQ at dot 128 of every line
    PROGRAMME $B0, 200, 20          ; H and V: line 20, dot 200
    PROGRAMME $A0, $01FF, 300       ; V-IRQ on a line that does not exist
    PROGRAMME $90, 341, $01FF       ; H-IRQ past the end of the line
    PROGRAMME $90, 340, $01FF       ; H-IRQ at the last position of the line
    PROGRAMME $80, 100, 100         ; no IRQ kind enabled
    PROGRAMME $A0, $01FF, 261       ; V-IRQ on the last line
    PROGRAMME $A0, $01FF, 0         ; V-IRQ on line 0
    PROGRAMME $B0, 0, 150           ; H and V at dot 0
    PROGRAMME $A0, $01FF, 225       ; V-IRQ on the line where V-blank starts
programmes_end:
ROWS = (programmes_end - programmes) / 8

reset:
    NATIVE_RESET
    lda #$0000
    tcd
    stz nmi_count
    stz irq_count
    stz irq_line
    sep #$20
    lda #$80
    sta $2100               ; forced blank: nothing to draw
    lda #$80
    sta $4200               ; NMI on, no IRQ yet
    cli
idle:
    wai
    bra idle

nmi:
    rep #$30
    pha
    phx
    inc nmi_count
    lda nmi_count
    asl a
    tax
    lda irq_count
    sta $0200,x
    lda irq_line
    sta $0300,x
    lda nmi_count
    cmp #ROWS + 1
    bcc have_row
    lda #ROWS
have_row:
    dec a
    asl a
    asl a
    asl a
    tax
    sep #$20
    lda programmes + 2,x
    sta $4207
    lda programmes + 3,x
    sta $4208
    lda programmes + 4,x
    sta $4209
    lda programmes + 5,x
    sta $420A
    lda programmes,x
    sta $4200
    lda $4210               ; acknowledge the NMI
    rep #$30
    plx
    pla
    rti

irq:
    rep #$30
    pha
    sep #$20
    lda $4211               ; acknowledge: drops the IRQ line
    lda $213F               ; reset the counter read order
    lda $2137               ; latch the beam position
    lda $213D
    sta irq_line
    lda $213D
    and #$01
    sta irq_line + 1
    rep #$20
    inc irq_count
    pla
    rti

SNES_HEADER "INTEGRATION IRQ", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
