; The DSP-1 through the console: the program sends multiply commands to the project's
; multiplier firmware (tests/roms/dsp1fw/dsp1_mul.asm) through DR at $6000 and reads RQM in
; SR at $7000, keeping the chip's handshake, and stores what it sent and what came back:
;   $7E:0100-011F  round 0, four 16-bit commands: K, L, then M, N (words; M:N = 2 x K x L)
;   $7E:0120-012B  round 0, two 8-bit commands: K, L, N low, N high, M low, M high (bytes)
;   $7E:0010       $A5 once round 0 is stored
;   $7E:0012-0013  rounds run since (16 bits); round p adds p to K (and takes it from the
;                  16-bit L), and stores at $7E:0200-022B like round 0
; It never waits for anything but RQM, so every frame boundary finds it mid-command.
.include "header.inc"
.include "boot.inc"

.p816
.smart

DSP_DR = $6000
DSP_SR = $7000
done   = $0010
passes = $0012
base   = $0014

.segment "CODE"
reset:
    NATIVE_RESET $38
    lda #$0000
    tcd
    sep #$20
    .a8
    pha
    plb
    stz done
    rep #$20
    .a16
    stz passes
    lda #$0100
    sta base
    jsr round
    sep #$20
    .a8
    lda #$A5
    sta done
    rep #$20
    .a16
    lda #$0200
    sta base
endless:
    inc passes
    jsr round
    bra endless

; One round of commands, results from (base) on.
round:
    .a16
    .i16
    ldy base
    ldx #$0000
@word_pair:
    jsr wait_request
    sep #$20
    .a8
    lda #$00
    sta DSP_DR              ; command $00: 16-bit multiply
    rep #$20
    .a16
    lda k_words,x
    clc
    adc passes
    sta a:$0000,y
    jsr send_word
    lda l_words,x
    sec
    sbc passes
    sta a:$0002,y
    jsr send_word
    jsr take_word
    sta a:$0004,y           ; M
    jsr take_word
    sta a:$0006,y           ; N
    tya
    clc
    adc #8
    tay
    inx
    inx
    cpx #8
    bne @word_pair
    ldx #$0000
@byte_pair:
    jsr wait_request
    sep #$20
    .a8
    lda #$01
    sta DSP_DR              ; command $01: 8-bit multiply
    lda k_bytes,x
    clc
    adc passes
    sta a:$0000,y
    jsr send_byte
    lda l_bytes,x
    sta a:$0001,y
    jsr send_byte
    jsr take_byte
    sta a:$0002,y           ; N low
    jsr take_byte
    sta a:$0003,y           ; N high
    jsr take_byte
    sta a:$0004,y           ; M low
    jsr take_byte
    sta a:$0005,y           ; M high
    rep #$20
    .a16
    tya
    clc
    adc #6
    tay
    inx
    cpx #2
    bne @byte_pair
    rts

; Polls SR until the chip asks for a transfer (RQM, bit 7 of the high byte); A is kept.
wait_request:
    php
    sep #$20
    .a8
    pha
@poll:
    lda DSP_SR
    bpl @poll
    pla
    plp
    rts

; A (16 bits) to DR, low byte first.
send_word:
    .a16
    jsr wait_request
    sep #$20
    .a8
    sta DSP_DR
    xba
    sta DSP_DR
    xba
    rep #$20
    .a16
    rts

; DR into A (16 bits), low byte first.
take_word:
    .a16
    jsr wait_request
    sep #$20
    .a8
    lda DSP_DR
    xba
    lda DSP_DR
    xba
    rep #$20
    .a16
    rts

send_byte:
    .a8
    jsr wait_request
    sta DSP_DR
    rts

take_byte:
    .a8
    jsr wait_request
    lda DSP_DR
    rts

nmi:
    rti
irq:
    rti

.segment "RODATA"
k_words: .word $1234, $8000, $FFFF, $7FFF
l_words: .word $0567, $8000, $0001, $8001
k_bytes: .byte 200, 255
l_bytes: .byte 150, 255

SNES_HEADER "DSP1 MUL", $20, $03, $07, $00
SNES_VECTORS nmi, irq, reset
