; Rectangular sprites: OBJ size setting 6 (16x32 small, 32x64 large), sprites with and without
; flips, some at tiles whose columns and rows wrap inside their page of 16x16 tiles, one from
; the second name table, some across the screen edges and one in front of another. Nothing
; else is on the screen. The set-up loads CGRAM, 512 OBJ tiles and OAM by DMA in the first
; frame, then the program idles.
;   $00:8000, for the test to read: the addresses of `palette` (256 words) and `oam` (544
;   bytes), the OBSEL value, then the 24-bit address of `tiles` (16 KB of 4bpp tiles, loaded
;   at VRAM word 0).
.include "header.inc"
.include "boot.inc"

.p816
.smart

OBSEL = $C0                 ; size setting 6, name base 0, name gap 0 (second table at tile 256)

.segment "CODE"
    .word palette, oam, OBSEL
    .faraddr tiles

reset:
    NATIVE_RESET
    sep #$20
    lda #$80
    sta $2100               ; forced blank while loading
    stz $4200
    lda #OBSEL
    sta $2101
    stz $2121
    DMA_TO $22, $00, palette, 512
    lda #$80
    sta $2115               ; VRAM increment after $2119
    ldx #$0000
    stx $2116
    DMA_TO $18, $01, tiles, 16384
    stz $2102
    stz $2103
    DMA_TO $04, $00, oam, 544
    lda #$10
    sta $212C               ; OBJ only
    stz $212D
    stz $2130
    stz $2131
    lda #$0F
    sta $2100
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

; SPRITE x9, y, tile, attributes: one low-table entry (X bit 8 and the size go in `high`).
.macro SPRITE pos_x, pos_y, name, attributes
    .byte <(pos_x), pos_y, name, attributes
.endmacro

.segment "RODATA"
palette:
    .repeat 256, i
    .word (i * 37 + i * i * 5 + 3) & $7FFF
    .endrepeat
oam:
    SPRITE  20,  10, $00, $30   ;  0 small
    SPRITE  60,  10, $04, $72   ;  1 small, horizontal flip, palette 1
    SPRITE 100,  10, $08, $B4   ;  2 small, vertical flip, palette 2
    SPRITE 140,  10, $0C, $F6   ;  3 small, both flips, palette 3
    SPRITE  10,  60, $20, $38   ;  4 large, palette 4
    SPRITE  60,  60, $24, $BA   ;  5 large, vertical flip, palette 5
    SPRITE 110,  60, $EE, $3C   ;  6 large: columns $EE $EF $E0 $E1, rows wrap to $0x, $1x
    SPRITE 160,  60, $48, $7E   ;  7 large, horizontal flip, palette 7
    SPRITE 200, 130, $80, $30   ;  8 large, in front of 9
    SPRITE 210, 140, $84, $32   ;  9 small
    SPRITE 500, 150, $C0, $34   ; 10 large at X -12
    SPRITE 240, 180, $A0, $36   ; 11 large across the right edge
    SPRITE  30, 200, $10, $31   ; 12 large, second name table, below the bottom edge
    SPRITE 120, 140, $F8, $B8   ; 13 small, vertical flip: rows $Fx $0x $1x $2x
    .repeat 128 - 14
    SPRITE 256, $E0, $00, $00   ; hidden: X 256 (screen -256), below the picture
    .endrepeat
high:
    ; two bits per sprite, sprite 0 lowest: X bit 8, then the size (1 = large)
    .byte %00000000             ; 0-3 small
    .byte %10101010             ; 4-7 large
    .byte %10110010             ; 8 large, 9 small, 10 large with X bit 8, 11 large
    .byte %01010010             ; 12 large, 13 small, 14-15 hidden
    .repeat 28
    .byte %01010101             ; hidden, X bit 8
    .endrepeat

; Tile t is a triangle of pixel value t mod 15 + 1 over its lower left half (column <= row),
; so a person can see which way each tile is turned; the rest of the tile is transparent.
; Rows 0-7 of planes 0 and 1, then of planes 2 and 3.
.macro TILE t
    .repeat 8, r
    .byte (((t .mod 15) + 1) & 1) * (($FF << (7 - r)) & $FF)
    .byte ((((t .mod 15) + 1) >> 1) & 1) * (($FF << (7 - r)) & $FF)
    .endrepeat
    .repeat 8, r
    .byte ((((t .mod 15) + 1) >> 2) & 1) * (($FF << (7 - r)) & $FF)
    .byte ((((t .mod 15) + 1) >> 3) & 1) * (($FF << (7 - r)) & $FF)
    .endrepeat
.endmacro

.segment "BANK1"
tiles:
    .repeat 512, t
    TILE t
    .endrepeat

SNES_HEADER "INTEGRATION SPRITES", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
