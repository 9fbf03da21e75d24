; A program for the coverage capture and the write logs, none of whose routines has a generated
; body, so every call and indirect jump it makes is a gap the capture records. Once, at reset:
;   - copies a 6-byte routine (LDA #$42 / STA $0320 / RTL) to $7E:3000 and calls it with JSL
;   - JSR near_sub, JSL far_sub (bank 1), JSR (table,X) to table_sub, JMP (vector) onward
;   - stores $11 at $7E:1E72, $22 at $00:1E72 and $33 at $80:1E72 (long stores)
;   - stores the word $0F00 at $7E:0100, then $1200
;   - sets $7E:0010 = $A5 when all of that is done
; then turns NMI on and idles in WAI; the NMI handler calls near_sub (a call site of its own).
; near_sub counts at $0011, far_sub at $0013, table_sub at $0012.
.include "header.inc"
.include "boot.inc"

.p816
.smart

ram_routine = $7E3000
done        = $0010

.segment "CODE"
reset:
    NATIVE_RESET
    lda #$0000
    tcd
    sep #$20
    .a8
    lda #$80
    sta $2100               ; forced blank: nothing to draw
    ldx #$0000
copy:
    lda ram_code,x
    sta f:ram_routine,x
    inx
    cpx #ram_code_end - ram_code
    bne copy
    jsl ram_routine
    jsr near_sub
    jsl far_sub
    ldx #$0000
    jsr (table,x)
    jmp (vector)
after_jump:
    lda #$11
    sta f:$7E1E72
    lda #$22
    sta f:$001E72
    lda #$33
    sta f:$801E72
    rep #$20
    .a16
    lda #$0F00
    sta f:$7E0100
    lda #$1200
    sta f:$7E0100
    sep #$20
    .a8
    lda #$A5
    sta done
    lda #$80
    sta $4200               ; NMI on
idle:
    wai
    bra idle

near_sub:
    inc $0011
    rts

table_sub:
    inc $0012
    rts

nmi:
    pha
    jsr near_sub
    lda $4210               ; acknowledge
    pla
    rti

irq:
    rti

ram_code:
    .byte $A9, $42          ; LDA #$42
    .byte $8D, $20, $03     ; STA $0320
    .byte $6B               ; RTL
ram_code_end:

table:
    .word table_sub
vector:
    .word after_jump

.segment "BANK1"
far_sub:
    inc $0013
    rtl

SNES_HEADER "RUNTIME DIAG", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
