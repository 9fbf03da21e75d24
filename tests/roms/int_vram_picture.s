; VRAM writes during the picture. BG1 (mode 0, 2 bits a pixel) shows tile 1 everywhere except on
; tilemap rows 2 and 20 (BG lines 16-23 and 160-167), which show tile 2; colour 1 is red,
; colour 3 white, the backdrop black.
;   - In V-blank the NMI handler reads back the first word of tile 1 through $2139/$213A into
;     $7E:0100, then writes tile 1 white (colour 3) and tile 2 black, and counts the frame at
;     $7E:0102.
;   - A V-IRQ at line 100 (dot 0) writes tile 1 red (colour 1), 8 words from VRAM word $1008,
;     with the display on: the console ignores those writes, the address still moves on to
;     $1010. Then, in forced blank, it writes 8 white words, which land at that address: tile
;     2, which lines 160-167 show white while lines 16-23, drawn before, show it black.
.include "header.inc"
.include "boot.inc"
.p816
.smart

TILE1 = $1008              ; BG1 characters at word $1000, 8 words a tile
TILE2 = $1010

.segment "CODE"
reset:
    NATIVE_RESET
    sep #$20
    lda #$80
    sta $2100               ; forced blank
    stz $4200
    stz $2105               ; mode 0
    stz $2107               ; BG1 tilemap at word 0, 32 x 32
    lda #$01
    sta $210B               ; BG1 characters at word $1000
    sta $212C               ; BG1 on the main screen
    stz $212D
    stz $2121
    ldx #0
@palette:
    lda palette,x
    sta $2122
    inx
    cpx #8
    bne @palette
    lda #$80
    sta $2115               ; advance after $2119
    rep #$20
    stz $2116
    ldx #0
@map:
    txa
    and #$03E0              ; the tilemap row, times 32
    cmp #2 * 32
    beq @tile2
    cmp #20 * 32
    beq @tile2
    lda #$0001
    bra @put
@tile2:
    lda #$0002
@put:
    sta $2118
    inx
    cpx #1024
    bne @map
    sep #$20
    ldx #100
    stx $4209               ; VTIME
    lda #$0F
    sta $2100
    lda #$A0
    sta $4200               ; NMI and V-IRQ
    cli
@idle:
    wai
    bra @idle

nmi:
    rep #$30
    pha
    phx
    sep #$20
    lda $4210
    rep #$20
    lda #TILE1
    sta $2116               ; the read buffer takes the word there
    sep #$20
    lda $2139
    sta $0100
    lda $213A
    sta $0101
    rep #$20
    lda #TILE1
    sta $2116
    ldx #8
@white:
    lda #$FFFF
    sta $2118
    dex
    bne @white
    ldx #8
@black:
    stz $2118
    dex
    bne @black
    inc $0102
    rep #$30
    plx
    pla
    rti

irq:
    rep #$30
    pha
    phx
    sep #$20
    lda $4211
    rep #$20
    lda #TILE1
    sta $2116
    ldx #8
@red:
    lda #$00FF              ; plane 0 set, plane 1 clear: colour 1
    sta $2118
    dex
    bne @red
    sep #$20
    lda #$80
    sta $2100
    rep #$20
    ldx #8
@marker:
    lda #$FFFF
    sta $2118
    dex
    bne @marker
    sep #$20
    lda #$0F
    sta $2100
    rep #$30
    plx
    pla
    rti

.segment "RODATA"
palette:
    .word $0000, $001F, $03E0, $7FFF

SNES_HEADER "INTEGRATION VRAM PICT", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
