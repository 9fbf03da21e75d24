; A SuperFX board (128 KB of game-pak RAM) whose GSU plots. First a 24 x 24 pattern under each
; screen mode of the table below, each at its own screen base, with colour (3x + 5y) & $FF and
; colour 0 plotted too; after each pattern the GSU reads four pixels back with RPIX into RAM
; $5000 + 8k (k the row of the table): (0, 0), (5, 3), (23, 23), (16, 9). Then a 256 x 160
; picture at 4 bits per pixel, screen base 0, colour ((x >> 3) XOR (y >> 3)) & 15, which the
; S-CPU moves into VRAM by DMA and shows on BG1 (mode 1, tile map at word $3000: entry (c, r) =
; r + 20c for rows 0-19, else the empty character 700; CGRAM i = i*2 | (31 - i*2) << 5 |
; ((i*5) & 31) << 10). WRAM $1A = $5A once the picture is up; after that the GSU draws the
; picture again and again (WRAM $22 counts the passes), so it is always busy.
.include "header.inc"
.include "boot.inc"
.include "gsu.inc"
.include "gsu_run.inc"

.p816
.smart

SNES_HEADER "GSU PLOT", $20, $15, $07, $00, $07
SNES_VECTORS nmi, gsu_irq, reset

DONE = $1A
PASSES = $22
MODES = 13

.segment "CODE"

reset:
    GSU_BOARD_RESET

    ldx #0
each_mode:
    lda mode_scmr,x
    ora #$18                ; ROM and RAM given to the GSU
    sta $303A
    lda mode_scbr,x
    sta $3038
    lda mode_por,x
    sta $3012               ; R9: the plot options
    stz $3013
    rep #$20
    txa
    asl a
    asl a
    asl a
    clc
    adc #$5000
    sta $3014               ; R10: where the read-back pixels go
    sep #$20
    phx
    GSU_RUN pattern
    plx
    inx
    cpx #MODES
    bne each_mode

    lda #$05 | $18          ; 4 bpp, 160 lines
    sta $303A
    stz $3038
    GSU_RUN picture

    ; The picture into VRAM: characters at word 0, the tile map at word $3000.
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    ldx #$0000
    stx $4302
    lda #$70
    sta $4304
    ldx #640 * 32
    stx $4305
    lda #$01
    sta $420B
    ldx #$3000
    stx $2116
    rep #$20
    ldy #0
map_row:
    ldx #32
    tya
    cpy #20
    bcc map_column
    lda #700
map_column:
    sta $2118
    cpy #20
    bcs :+
    clc
    adc #20
:   dex
    bne map_column
    iny
    cpy #32
    bne map_row
    sep #$20
    stz $2121
    ldx #0
colours:
    lda palette,x
    sta $2122
    inx
    cpx #32
    bne colours
    lda #$01
    sta $2105               ; mode 1
    lda #$30
    sta $2107               ; BG1 tile map at word $3000
    stz $210B               ; BG1 characters at word 0
    lda #$01
    sta $212C               ; BG1 on the main screen
    lda #$0F
    sta $2100               ; the screen on
    lda #$5A
    sta DONE

again:
    GSU_RUN picture
    rep #$20
    inc PASSES
    sep #$20
    bra again

nmi:
    rti

    GSU_RUN_SUPPORT

.segment "RODATA"
; The screen modes: SCMR depth and height bits, the screen base (1 KB units), POR.
mode_scmr:
    .byte $00, $04, $20, $24, $01, $05, $21, $25, $03, $07, $23, $27, $02
mode_scbr:
    .repeat MODES, k
    .byte 24 + 4 * k
    .endrepeat
mode_por:
    .byte $01, $01, $01, $01, $01, $01, $01, $01, $01, $01, $01, $01, $11
palette:
    .repeat 16, i
    .word (i * 2) | ((31 - i * 2) << 5) | (((i * 5) & 31) << 10)
    .endrepeat

.segment "BANK1"

pattern:
    gsu_begin
    cache
    from r9
    cmode
    iwt r2, #0
pattern_row:
    iwt r1, #0
    iwt r12, #24
    move r13, r15
pattern_pixel:
    from r1
    to r0
    umult #3
    from r2
    to r3
    umult #5
    add r3                  ; 3x + 5y
    color
    plot                    ; and x + 1
    loop
    nop
    inc r2
    ibt r0, #24
    from r2
    cmp r0
    bne pattern_row
    nop
    ibt r1, #0
    ibt r2, #0
    rpix                    ; writes both pixel caches out first
    stw (r10)
    inc r10
    inc r10
    ibt r1, #5
    ibt r2, #3
    rpix
    stw (r10)
    inc r10
    inc r10
    ibt r1, #23
    ibt r2, #23
    rpix
    stw (r10)
    inc r10
    inc r10
    ibt r1, #16
    ibt r2, #9
    rpix
    stw (r10)
    stop
    nop
    gsu_end

picture:
    gsu_begin
    cache
    ibt r0, #1
    cmode                   ; colour 0 plots too
    iwt r2, #0
picture_row:
    from r2
    to r4
    lsr
    with r4
    lsr
    with r4
    lsr                     ; R4 = y >> 3
    iwt r1, #0
    iwt r12, #256
    move r13, r15
picture_pixel:
    from r1
    to r0
    lsr
    lsr
    lsr                     ; x >> 3
    xor r4
    color
    plot
    loop
    nop
    inc r2
    iwt r0, #160
    from r2
    cmp r0
    bne picture_row
    nop
    rpix                    ; the last row out of the pixel caches
    stop
    nop
    gsu_end
