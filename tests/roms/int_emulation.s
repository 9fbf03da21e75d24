; A program that never leaves emulation mode, with NMI on. Its reset code first checks the
; emulation-mode rules of the direct page and the stack and leaves what it saw in WRAM; then
; it idles in WAI. The $FFFA handler counts its entries and keeps the P byte the entry pushed;
; the native handler ($FFEA) counts separately and must never run.
;   $0200 dp,X at $F0 with X = $20 (D = 0): the byte at $0010 ($5A), not the one at $0110 ($A5)
;   $0201 (dp,X) at $EF with X = $10 and D = $0300: the pointer from $03FF and $0300, so the
;         byte at $1234 ($77), not the one at $1334 ($EE)
;   $0202 S's low byte after PEA #$BEEF from S = $0100: $FE
;   $0203, $0204 the bytes at $00FF and $0100 after that PEA: $EF and $BE (it stepped S as a
;         16-bit value)
;   $0205 S's high byte after TXS with X = $80: $01
;   $0206 the byte at $01FF after PHA $C3, PHA $C4 from S = $0100: $C4 (wrapped in page 1)
;   $0207 S's low byte after them: $FE
;   $0210 $FFFA entries (16 bits), $0212 the last P it pushed, $0214 $FFEA entries (16 bits)
.include "header.inc"

.p816
.smart

.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    ; dp,X wraps inside the direct page
    lda #$5A
    sta a:$0010
    lda #$A5
    sta a:$0110
    ldx #$20
    lda $F0,x
    sta a:$0200
    ; (dp,X): both pointer bytes inside D's page
    lda #$34
    sta a:$03FF
    lda #$12
    sta a:$0300
    lda #$13
    sta a:$0400
    lda #$77
    sta a:$1234
    lda #$EE
    sta a:$1334
    lda #$03
    xba
    lda #$00
    tcd                     ; D = $0300
    ldx #$10
    lda ($EF,x)
    pha
    lda #$00
    xba
    lda #$00
    tcd                     ; D = 0 again
    pla
    sta a:$0201
    ; PEA from the bottom of page 1 steps S as 16 bits, then S returns to page 1
    ldx #$00
    txs                     ; S = $0100
    pea $BEEF
    tsx
    stx a:$0202
    lda a:$00FF
    sta a:$0203
    lda a:$0100
    sta a:$0204
    ; TXS keeps S in page 1
    ldx #$80
    txs
    tsc                     ; C = S, all 16 bits
    xba
    sta a:$0205
    ; PHA wraps inside page 1
    ldx #$00
    txs
    lda #$C3
    pha
    lda #$C4
    pha
    tsx
    stx a:$0207
    lda a:$01FF
    sta a:$0206
    ldx #$FF
    txs
    ; NMI on, then idle
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
idle:
    wai
    bra idle

emu_nmi:
    pha
    txa
    pha
    tsx
    lda a:$0103,x           ; the pushed P, above the two saved bytes
    sta a:$0212
    lda $4210
    inc a:$0210
    bne :+
    inc a:$0211
:   pla
    tax
    pla
    rti

native_nmi:
    inc a:$0214
    bne :+
    inc a:$0215
:   rti

irq:
    rti

SNES_HEADER "INTEGRATION EMULATION", $20, $00, $07, $00
SNES_VECTORS native_nmi, irq, reset, , , irq, emu_nmi
