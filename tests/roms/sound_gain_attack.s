; The attack ends while GAIN is set: a voice keyed on under GAIN with a linear decrease works
; out a level below 0, which the S-DSP tests as an unsigned value past $7FF; the level is
; clamped to 0 and the attack turns to decay. When ADSR then takes over (AR = 15, +1024 a
; sample) that voice decays from 0 and stays at 0, while a voice keyed on under direct GAIN 0
; (no overflow: still in attack) attacks to the top.
; The SPC700 program answers on the ports: port 2 voice 0's ENVX, port 3 voice 1's ENVX, then
; SPC_SIGNATURE on port 1. The 65816 side copies them to WRAM:
;   $0014 voice 0 ENVX (GAIN decrease, then ADSR)    $0015 voice 1 ENVX (direct GAIN 0, then ADSR)
;   $0012 $5A once both were read.
.include "header.inc"
.include "boot.inc"
.include "spc_upload.inc"
.include "spc700.inc"

.p816
.smart

state   = $0012
envx0   = $0014
envx1   = $0015

.segment "CODE"

reset:
    NATIVE_RESET $38
    lda #$0000
    tcd
    sta state
    sta envx0
    sep #$20
    .a8
    pha
    plb
    stz $4200
    lda #$80
    sta $2100                   ; forced blank: no picture in this test
    jsr upload_sound
    lda $2142
    sta envx0
    lda $2143
    sta envx1
    lda #$5A
    sta state
idle:
    wai
    bra idle

nmi:
irq:
    rti

upload_sound:
    SPC_UPLOAD spc_image, spc_image_end, spc_origin, spc_entry, SPC_SIGNATURE

.segment "RODATA"

SPC_SIGNATURE = $A7
spc_origin    = $0400

spc_image:
    spc700_begin spc_origin
spc_entry:
    dsp $6C, $20                ; FLG: running, unmuted, echo writes off
    dsp $5D, >spc_dir           ; DIR
    dsp $04, $00                ; voices 0 and 1: source 0, pitch $1000
    dsp $14, $00
    dsp $03, $10
    dsp $13, $10
    dsp $05, $00                ; voice 0: GAIN, linear decrease every sample
    dsp $07, $9F
    dsp $15, $00                ; voice 1: GAIN, direct 0
    dsp $17, $00
    dsp $06, $00                ; both: SL = 0, SR = 0 for when ADSR takes over
    dsp $16, $00
    dsp $5C, $00                ; KOFF: none
    dsp $4C, $03                ; KON voices 0 and 1
    call !wait                  ; key-on taken, then a few dozen GAIN samples
    dsp $05, $8F                ; ADSR: AR = 15, DR = 0
    dsp $15, $8F
    call !wait
    mov $F2, #$08               ; ENVX of voice 0
    mov a, $F3
    mov $F6, a
    mov $F2, #$18               ; ENVX of voice 1
    mov a, $F3
    mov $F7, a
    mov $F5, #SPC_SIGNATURE
done:
    bra done

; About 96 samples: 512 passes of 6 cycles (DEC X, BNE), 32 cycles a sample.
wait:
    mov y, #2
wait_outer:
    mov x, #0
wait_inner:
    dec x
    bne wait_inner
    dec y
    bne wait_outer
    ret

    .res ((* + $FF) & $FF00) - *, $00
spc_dir:
    .word spc_silence, spc_silence  ; source 0: start and loop point
spc_silence:
    .byte $03                   ; range 0, filter 0, end and loop
    .byte 0, 0, 0, 0, 0, 0, 0, 0
    spc700_end
spc_image_end:
    .a8
    .i16

SNES_HEADER "SOUND GAIN ATTACK", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
