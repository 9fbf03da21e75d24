; The SPC700's EI and DI take 3 cycles each. The sound program times 32 rounds of eight EI and
; a DBNZ, then the same with DI, on timer 0 (one output step per 128 cycles with target 1,
; started by the $F1 write just before each loop): a round costs 8 x 3 + 6 = 30 cycles, so the
; output reads 7 or 8 after the loop (960 cycles and the few around it, from a divider phase
; of 0 to 127), where 2-cycle instructions would leave 5 or 6.
;
; WRAM the test watches (bank $7E, also seen at $00:0000-$1FFF):
;   $0010       state       $01 uploading, $5A the sound program reported
;   $0011       timer 0 output after the EI loop (port 2)
;   $0012       timer 0 output after the DI loop (port 3)
.include "header.inc"
.include "boot.inc"
.include "spc_upload.inc"
.include "spc700.inc"

.p816
.smart

state    = $0010
ei_ticks = $0011
di_ticks = $0012

SIGNATURE = $4E

.segment "CODE"

reset:
    NATIVE_RESET $38
    lda #$0000
    tcd
    sep #$20
    .a8
    pha
    plb
    stz $4200
    lda #$80
    sta $2100                   ; forced blank: no picture in this test
    lda #$01
    sta state
    jsr upload_sound
    lda $2142
    sta ei_ticks
    lda $2143
    sta di_ticks
    lda #$5A
    sta state
idle:
    bra idle

nmi:
    rti

irq:
    rti

upload_sound:
    SPC_UPLOAD spc_image, spc_image_end, spc_origin, spc_entry, SIGNATURE

.segment "RODATA"

spc_origin = $0400

spc_image:
    spc700_begin spc_origin
spc_entry:
    mov $FA, #$01               ; timer 0 target 1: an output step per 128 cycles
    mov $F1, #$00               ; timers off (and the boot ROM hidden)
    mov $F1, #$01               ; timer 0 on: counter and output start at 0
    mov y, #32
ei_round:
    ei
    ei
    ei
    ei
    ei
    ei
    ei
    ei
    dbnz y, ei_round
    mov a, $FD
    mov $F6, a
    mov $F1, #$00
    mov $F1, #$01
    mov y, #32
di_round:
    di
    di
    di
    di
    di
    di
    di
    di
    dbnz y, di_round
    mov a, $FD
    mov $F7, a
    mov $F5, #SIGNATURE
spc_idle:
    bra spc_idle
    spc700_end
spc_image_end:
    .a8
    .i16

SNES_HEADER "KESTRAVA SOUND EI DI", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
