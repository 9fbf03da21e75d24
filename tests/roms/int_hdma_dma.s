; A general DMA against HDMA: the HDMA scene of hdma_coldata.inc on channel 1, and a V-IRQ at
; line 50 that starts a general DMA on channels 0 and 1 together. Channel 0 writes COLDATA
; $FF (level 31 in all three components) 520 times from a fixed source: about 3 lines of
; transfer. Channel 1 is the HDMA channel; its general-DMA registers point at the HDMA table
; with a count of $0400. HDMA takes the bus at each HDMA point while channel 0 runs and then
; lets it continue, so its later bytes win for the next line (lines 51-53 show level 31), and
; the HDMA starting on channel 1 ends that channel's general DMA before it moved a byte.
;   $00:8000: the address of `table`, for the test to find
;   $7E:0100: H (dots) and V of the beam latched just before the DMA, 2 bytes each
;   $7E:0104: H and V latched just after it
;   $7E:0108: channel 1's A address and count read back after the DMA ($4312, $4315)
;   $7E:010C: channel 0's count read back after it
;   $7E:010E: $01 once the values are there
.include "hdma_coldata.inc"

.segment "CODE"
reset:
    HDMA_COLDATA_SETUP
    stz $010E
    lda #$08
    sta $4300               ; channel 0: A to B, fixed source, mode 0
    lda #$32
    sta $4301
    ldx #.loword(white)
    stx $4302
    lda #^white
    sta $4304
    ldx #$0400
    stx $4315               ; channel 1's general count
    HDMA_COLDATA_RUN 50

nmi:
    pha                     ; A is 8 bits wide outside the IRQ handler
    lda $4210
    pla
    rti

irq:
    rep #$30
    pha
    phx
    sep #$20
    lda $4211
    ldx #520
    stx $4305
    lda $213F               ; reset the counter read order
    lda $2137
    lda $213C
    sta $0100
    lda $213C
    sta $0101
    lda $213D
    sta $0102
    lda $213D
    sta $0103
    lda #$03
    sta $420B
    lda $2137
    lda $213F
    lda $213C
    sta $0104
    lda $213C
    sta $0105
    lda $213D
    sta $0106
    lda $213D
    sta $0107
    ldx $4312
    stx $0108
    ldx $4315
    stx $010A
    ldx $4305
    stx $010C
    lda #$01
    sta $010E
    rep #$30
    plx
    pla
    rti

.segment "RODATA"
white:
    .byte $FF

HDMA_COLDATA_TABLE

SNES_HEADER "INTEGRATION HDMA DMA", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
