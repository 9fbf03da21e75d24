; Mosaic in mode 3: BG1 (8 bits per pixel, scrolled by 3, 5) in front of BG2 (4 bits per
; pixel, palettes by map row), both with 5x5 mosaic blocks. Tile 0 of either layer is empty,
; so BG2 and the backdrop show through where BG1's map has it.
;   $00:8000, for the test to read: the addresses of `palette` (256 words), `bg1_map` and
;   `bg2_map` (32x32 words each), `bg1_tiles` (16 tiles of 64 bytes) and `bg2_tiles` (16 of 32),
;   then BG1's scroll (H, V) and the MOSAIC value.
.include "header.inc"
.include "boot.inc"

.p816
.smart

BG1_HOFS = 3
BG1_VOFS = 5
MOSAIC = $43                ; size 5, BG1 and BG2

.segment "CODE"
    .word palette, bg1_map, bg2_map, bg1_tiles, bg2_tiles, BG1_HOFS, BG1_VOFS, MOSAIC

reset:
    NATIVE_RESET
    sep #$20
    lda #$80
    sta $2100               ; forced blank while loading
    stz $4200
    stz $2121
    DMA_TO $22, $00, palette, 512
    lda #$80
    sta $2115
    ldx #$0400              ; BG1 map
    stx $2116
    DMA_TO $18, $01, bg1_map, 2048
    ldx #$0800              ; BG2 map
    stx $2116
    DMA_TO $18, $01, bg2_map, 2048
    ldx #$2000              ; BG1 characters
    stx $2116
    DMA_TO $18, $01, bg1_tiles, 1024
    ldx #$4000              ; BG2 characters
    stx $2116
    DMA_TO $18, $01, bg2_tiles, 512
    lda #$03
    sta $2105               ; mode 3, 8x8 tiles
    lda #$04
    sta $2107               ; BG1 map at $0400, 32x32
    lda #$08
    sta $2108               ; BG2 map at $0800
    lda #$42
    sta $210B               ; BG1 characters at $2000, BG2 at $4000
    lda #BG1_HOFS
    sta $210D
    stz $210D
    lda #BG1_VOFS
    sta $210E
    stz $210E
    stz $210F
    stz $210F
    stz $2110
    stz $2110
    lda #MOSAIC
    sta $2106
    lda #$03
    sta $212C               ; BG1 and BG2 on the main screen
    stz $212D
    stz $2130
    stz $2131
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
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
    .repeat 256, i
    .word (i * 53 + i * i * 3 + 7) & $7FFF
    .endrepeat
; BG1: tile (3 col + 5 row) mod 16, flipped by the parities of col + row and col + 3 row.
bg1_map:
    .repeat 32, row
    .repeat 32, col
    .word ((col * 3 + row * 5) .mod 16) | (((col + row) & 1) << 14) | ((((col + row * 3) >> 1) & 1) << 15)
    .endrepeat
    .endrepeat
; BG2: tile (col + 7 row) mod 16, palette row mod 8, flipped by the parities of col and row.
bg2_map:
    .repeat 32, row
    .repeat 32, col
    .word ((col + row * 7) .mod 16) | ((row .mod 8) << 10) | ((col & 1) << 14) | ((row & 1) << 15)
    .endrepeat
    .endrepeat
bg1_tiles:
    .res 64, 0
    .repeat 15 * 64, i
    .byte (i * 37 + (i >> 3) * 11 + 5) & $FF
    .endrepeat
bg2_tiles:
    .res 32, 0
    .repeat 15 * 32, i
    .byte (i * 59 + (i >> 2) * 13 + 1) & $FF
    .endrepeat

SNES_HEADER "INTEGRATION MOSAIC 3", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
