; Both processors busy: neither ever waits. The SA-1 loops through its arithmetic unit, writes
; each product into a 512-byte tile area of BW-RAM ($40:0000), counts its passes in I-RAM and
; raises an IRQ to the S-CPU every 1024 passes; its IRQ handler takes the S-CPU's per-frame
; message. The S-CPU loops over the SA-1's counter and a WRAM table, and at each NMI copies the
; tile area into VRAM by DMA (through the cartridge, from BW-RAM), sets the backdrop colour from
; an I-RAM word and messages the SA-1. So every picture depends on how far the SA-1 has got.
;   S-CPU WRAM: $0010 frames, $0012 SA-1 IRQs taken, $0014 running sum, $0016 table index,
;               $7E:2000-$23FF the table
;   I-RAM:      $0000 pass counter, $0002 colour, $0004 last message, $0006 IRQs from the
;               S-CPU, $0008 tile-area index (S-CPU view: $3000 + these)
.include "header.inc"
.include "boot.inc"
.include "sa1.inc"

.p816
.smart

FRAMES    = $0010
SA1_IRQS  = $0012
SUM       = $0014
INDEX     = $0016

PASSES    = $0000   ; I-RAM, as the SA-1 sees it
COLOUR    = $0002
MESSAGE   = $0004
CPU_IRQS  = $0006
TILE_AT   = $0008

.segment "CODE"

reset:
    NATIVE_RESET
    sep #$20
    lda #$80
    sta $2100               ; forced blank while setting up
    rep #$20
    stz FRAMES
    stz SA1_IRQS
    stz SUM
    stz INDEX
    lda #sa1_reset
    sta $2203
    lda #sa1_nmi
    sta $2205
    lda #sa1_irq
    sta $2207
    sep #$20
    lda #$80
    sta $2201               ; SIE: IRQs from the SA-1
    stz $2224               ; BMAPS page 0
    ; Mode 0, BG1 (2 bits per pixel) tiles at VRAM $0000, its map at word $0400.
    stz $2105
    lda #$04
    sta $2107
    stz $210B
    lda #$01
    sta $212C
    lda #$80
    sta $2115
    rep #$20
    lda #$0400
    sta $2116
    ldx #0
@map:
    txa
    and #$001F              ; 32 tiles across, repeated on every row
    sta $2118
    inx
    cpx #1024
    bne @map
    sep #$20
    lda #1
    sta $2121
    ldx #0
@palette:
    lda palette,x
    sta $2122
    inx
    cpx #6
    bne @palette
    stz $2200               ; release the SA-1
    lda #$0F
    sta $2100
    lda #$80
    sta $4200               ; NMI on
    cli
    rep #$30
@loop:
    lda $3000               ; the SA-1's pass counter through the S-CPU window
    clc
    adc SUM
    sta SUM
    ldx INDEX
    sta $7E2000,x
    inx
    inx
    txa
    and #$03FE
    sta INDEX
    bra @loop

nmi:
    rep #$30
    pha
    phx
    sep #$20
    lda $4210
    rep #$20
    stz $2116
    lda #$1801              ; DMA mode 1 to $2118/$2119
    sta $4300
    stz $4302
    lda #512
    sta $4305
    sep #$20
    lda #$40                ; source $40:0000: BW-RAM as the S-CPU sees it
    sta $4304
    lda #$01
    sta $420B
    stz $2121
    lda $3002
    sta $2122
    lda $3003
    and #$7F
    sta $2122
    lda FRAMES
    and #$0F
    ora #$80                ; IRQ to the SA-1 with the frame's low nibble as the message
    sta $2200
    rep #$30
    inc FRAMES
    plx
    pla
    rti

irq:
    rep #$30
    pha
    sep #$20
    lda $2300
    bpl @done
    lda #$80
    sta $2202               ; acknowledge
    rep #$20
    inc SA1_IRQS
@done:
    rep #$30
    pla
    rti

palette:
    .word $001F, $03E0, $7C00

; ---- the SA-1's program ----------------------------------------------------------------------

sa1_reset:
    SA1_NATIVE_START $07FF
    lda #$80
    sta $220A               ; CIE: IRQs from the S-CPU
    stz $2250               ; MCNT: multiply
    rep #$20
    stz PASSES
    stz COLOUR
    stz MESSAGE
    stz CPU_IRQS
    stz TILE_AT
    cli
@loop:
    inc PASSES
    lda PASSES
    sep #$20
    sta $2251               ; MA = the pass count
    xba
    sta $2252
    lda #$35
    sta $2253
    lda #$01
    sta $2254               ; MB = $0135: multiply now
    rep #$20
    lda $2306               ; MR bits 0-15
    ldx TILE_AT
    sta $400000,x           ; the tile area in BW-RAM
    inx
    inx
    txa
    and #$01FE
    sta TILE_AT
    lda COLOUR
    clc
    adc #$0021
    sta COLOUR
    lda PASSES
    and #$03FF
    bne @loop
    sep #$20
    lda #$80
    sta $2209               ; SCNT: IRQ to the S-CPU
    rep #$20
    bra @loop

sa1_irq:
    rep #$30
    pha
    sep #$20
    lda $2301               ; CFR: the message in bits 0-3
    and #$0F
    sta MESSAGE
    lda #$80
    sta $220B               ; CIC: acknowledge
    rep #$20
    inc CPU_IRQS
    rep #$30
    pla
    rti

sa1_nmi:
    rti

; The three extended header bytes (expansion RAM, special version, sub-type) carry test values
; here: nothing reads them on an SA-1 board, and the toolchain test checks that they land.
SNES_HEADER "SA1 BUSY", $23, $35, $07, $03, $01, $02, $03
SNES_VECTORS nmi, irq, reset
