; A known picture through the whole console: mode 1, BG1 bars of 8-pixel columns (tile 1 red,
; tile 2 green, alternating), one 16x16 blue priority-3 sprite at (100, 79), and a V-IRQ on
; line 100 that scrolls BG1 by 4 pixels, so lines 101 on are shifted. WRAM $0010 = $A5 once
; set up; $0012 counts frames.
.include "header.inc"
.include "boot.inc"

.p816
.smart

.segment "ZEROPAGE"
.res 16
ready: .res 2
frames: .res 2

.segment "CODE"
reset:
    NATIVE_RESET $38
    lda #$0000
    tcd
    sep #$20
    lda #$8F
    sta $2100               ; forced blank while setting up
    stz $4200
    lda #$01
    sta $2105               ; mode 1
    stz $2107               ; BG1 map at $0000, 32x32
    lda #$02
    sta $210B               ; BG1 chars at $2000
    lda #$03
    sta $2101               ; OBJ chars at $6000, 8x8 / 16x16
    lda #$11
    sta $212C               ; BG1 and OBJ on the main screen
    stz $210D
    stz $210D               ; BG1HOFS 0
    lda #$FF
    sta $210E
    lda #$03
    sta $210E               ; BG1VOFS $3FF: line 1 shows map row 0

    ; palette: 0 black, 1 red, 2 green; OBJ palette 0 colour 1 blue
    stz $2121
    ldx #$0000
pal_loop:
    lda palette,x
    sta $2122
    inx
    cpx #6
    bne pal_loop
    lda #$81
    sta $2121
    lda #$00
    sta $2122
    lda #$7C
    sta $2122

    lda #$80
    sta $2115               ; advance after the high byte
    stz $2116
    stz $2117
    rep #$20
    ; BG1 map: columns alternate tile 1 and tile 2
    ldx #$0000
map_loop:
    txa
    and #$0001
    inc a
    sta $2118               ; 16-bit store: low then high byte
    inx
    cpx #1024
    bne map_loop
    ; tile 1 (4bpp, at $2000 + 16): plane 0 all ones; tile 2: plane 1 all ones
    lda #$2010
    sta $2116
    lda #$00FF
    jsr fill8
    lda #$0000
    jsr fill8
    lda #$FF00
    jsr fill8
    lda #$0000
    jsr fill8
    ; OBJ tiles 0, 1 and 16, 17 at $6000: pixel value 1 everywhere
    lda #$6000
    sta $2116
    jsr obj_tile_pair
    lda #$6100
    sta $2116
    jsr obj_tile_pair
    sep #$20

    ; OAM: sprite 0 at (100, 79) large; every other sprite off screen (Y 224)
    stz $2102
    stz $2103
    lda #100
    sta $2104
    lda #79
    sta $2104
    stz $2104               ; tile 0
    lda #$30
    sta $2104               ; priority 3: in front of BG1 (priority 0 would sit behind it)
    ldx #$0001
oam_loop:
    stz $2104
    lda #224
    sta $2104
    stz $2104
    stz $2104
    inx
    cpx #128
    bne oam_loop
    lda #$02                ; sprite 0: X bit 8 clear, large
    sta $2104
    ldx #$0001
oam_hi:
    stz $2104
    inx
    cpx #32
    bne oam_hi

    lda #100
    sta $4209
    stz $420A               ; VTIME 100
    lda #$A5
    sta ready
    lda #$0F
    sta $2100
    lda #$A1
    sta $4200               ; NMI, V-IRQ, auto-joypad
    cli
main_loop:
    wai
    bra main_loop

.a16
fill8:                      ; eight words of A to the VRAM port
    ldx #$0000
@loop:
    sta $2118
    inx
    cpx #8
    bne @loop
    rts

obj_tile_pair:              ; two 4bpp tiles of pixel value 1
    lda #$00FF
    jsr fill8
    lda #$0000
    jsr fill8
    lda #$00FF
    jsr fill8
    lda #$0000
    jsr fill8
    rts
.a8

nmi:
    rep #$20
    inc frames
    sep #$20
    pha
    stz $210D
    stz $210D               ; scroll back to 0 for the top of the next frame
    lda $4210
    pla
    rti

irq:
    pha
    lda $4211               ; acknowledge
    lda #$04
    sta $210D
    stz $210D               ; BG1HOFS 4 from line 101 on
    pla
    rti

palette:
    .word $0000, $001F, $03E0

SNES_HEADER "KESTRAVA PPU BARS", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
