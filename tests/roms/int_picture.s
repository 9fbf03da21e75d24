; A still picture set up by DMA in the first frame: palette 0 to CGRAM, two 2bpp tiles
; and a 32x32 tilemap to VRAM, BG1 in mode 0 on the main screen, full brightness, then NMI on
; and WAI forever.
;   CGRAM 0-3: $001F (red, the backdrop), $03E0 (green), $7C00 (blue), $7FFF (white)
;   tile 1: pixel (x, row j) has colour (x + j) & 3;  tile 2: every pixel colour 1
;   tilemap at word $0400: entry (tx, ty) = tile 1 when tx ^ ty is odd, else tile 2
.include "header.inc"

.p816
.smart

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$30
    ldx #$1FFF
    txs
    sep #$20
    lda #$80
    sta $2100               ; forced blank while loading
    stz $4200
    ; palette
    stz $2121
    lda #$00
    sta $4300               ; mode 0, A to B
    lda #$22
    sta $4301
    ldx #.loword(palette)
    stx $4302
    lda #^palette
    sta $4304
    ldx #8
    stx $4305
    lda #$01
    sta $420B
    ; tiles at VRAM word 0
    lda #$80
    sta $2115               ; increment after $2119
    ldx #$0000
    stx $2116
    lda #$01
    sta $4300               ; mode 1: $2118/$2119
    lda #$18
    sta $4301
    ldx #.loword(tiles)
    stx $4302
    lda #^tiles
    sta $4304
    ldx #48
    stx $4305
    lda #$01
    sta $420B
    ; tilemap at VRAM word $0400
    ldx #$0400
    stx $2116
    ldx #.loword(tilemap)
    stx $4302
    lda #^tilemap
    sta $4304
    ldx #2048
    stx $4305
    lda #$01
    sta $420B
    ; BG1, mode 0, no scroll
    stz $2105
    lda #$04
    sta $2107
    stz $210B
    stz $210D
    stz $210D
    stz $210E
    stz $210E
    lda #$01
    sta $212C
    stz $212D
    ; the line on which the screen comes on, for the test: $7E:0010 (low) and $7E:0011 (bit 8)
    lda #$FF
    sta $4201
    lda $213F               ; reset the counter read flip-flop
    lda $2137               ; latch H and V
    lda $213D
    sta $7E0010
    lda $213D
    and #$01
    sta $7E0011
    lda #$0F
    sta $2100               ; screen on, full brightness
    lda #$80
    sta $4200               ; NMI on
idle:
    wai
    bra idle

nmi:
    sep #$20
    pha
    lda $4210
    pla
    rti

irq:
    rti

.segment "RODATA"
palette:
    .word $001F, $03E0, $7C00, $7FFF
tiles:
    .res 16, 0              ; tile 0: transparent
    .byte $55, $33, $AA, $66, $55, $CC, $AA, $99   ; tile 1 rows 0-3 (planes 0, 1)
    .byte $55, $33, $AA, $66, $55, $CC, $AA, $99   ; rows 4-7
    .repeat 8
    .byte $FF, $00          ; tile 2: colour 1
    .endrep
tilemap:
    .repeat 32, ty
    .repeat 32, tx
    .word 2 - ((tx ^ ty) & 1)
    .endrep
    .endrep

SNES_HEADER "INTEGRATION PICTURE", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
