; SA-1 hand-shake: the S-CPU sets the SA-1's vectors and releases it through $2200; the SA-1
; program writes "IRAM" to I-RAM and "BWRM" to BW-RAM, then raises an IRQ to the S-CPU with
; message 5 and waits. The S-CPU's IRQ handler reads SFR, acknowledges, and copies both
; signatures into WRAM:
;   $0200  $A5 once the handler has run
;   $0201  number of SA-1 IRQs taken
;   $0202  the four I-RAM bytes ($3000-$3003)
;   $0206  the four BW-RAM bytes ($6000-$6003, BMAPS page 0)
;   $020A  SFR ($2300) as the handler found it
; Both processors share the ROM: the SA-1 code below runs from the same banks through the
; SA-1's mapper.
.include "header.inc"
.include "boot.inc"
.include "sa1.inc"

.p816
.smart

DONE      = $0200
IRQ_COUNT = $0201
IRAM_SIG  = $0202
BWRAM_SIG = $0206
SFR_SEEN  = $020A

.segment "CODE"

reset:
    NATIVE_RESET
    sep #$20
    lda #$80
    sta $2100               ; forced blank: nothing to draw
    stz DONE
    stz IRQ_COUNT
    rep #$20
    lda #sa1_reset
    sta $2203               ; CRV
    lda #sa1_nmi
    sta $2205               ; CNV
    lda #sa1_irq
    sta $2207               ; CIV
    sep #$20
    lda #$80
    sta $2201               ; SIE: the SA-1 may interrupt the S-CPU
    stz $2224               ; BMAPS: BW-RAM page 0 at $6000
    stz $2200               ; CCNT: out of reset, running
    cli
@wait:
    wai
    lda DONE
    beq @wait
@idle:
    wai
    bra @idle

irq:
    rep #$30
    pha
    phx
    sep #$20
    lda $2300               ; SFR
    sta SFR_SEEN
    bpl @not_sa1
    lda #$80
    sta $2202               ; SIC: acknowledge the SA-1's IRQ
    ldx #0
@copy:
    lda $3000,x
    sta IRAM_SIG,x
    lda $6000,x
    sta BWRAM_SIG,x
    inx
    cpx #4
    bne @copy
    inc IRQ_COUNT
    lda #$A5
    sta DONE
@not_sa1:
    rep #$30
    plx
    pla
    rti

nmi:
    rti

; ---- the SA-1's program ----------------------------------------------------------------------

sa1_reset:
    SA1_NATIVE_START $07FF  ; the stack at the top of I-RAM, I-RAM and BW-RAM writable
    stz $2225               ; BMAP: BW-RAM page 0 at $6000, plain bytes
    ldx #0
@sig:
    lda iram_text,x
    sta $3000,x
    lda bwram_text,x
    sta $6000,x
    inx
    cpx #4
    bne @sig
    lda #$85
    sta $2209               ; SCNT: IRQ to the S-CPU, message 5
@idle:
    wai                     ; no interrupt is enabled: the SA-1 waits for good
    bra @idle

sa1_nmi:
sa1_irq:
    rti

iram_text:  .byte "IRAM"
bwram_text: .byte "BWRM"

SNES_HEADER "SA1 SIGNATURE", $23, $35, $07, $03
SNES_VECTORS nmi, irq, reset
