; Every SPC700 opcode once, in opcode order, then a few forms with symbols and labels. Built into
; roms/spc700_sample.bin (a raw image of the block, first byte at SPC700 address $0200); the
; tools test compares it with hand-encoded bytes line by line, so keep one instruction per line
; between "start:" and "finish:".
.include "spc700.inc"

dpvar = $20

.segment "CODE"
    spc700_begin $0200
start:
    nop
    tcall 0
    set1 $12, 0
    bbs $12, 0, start
    or a, $12
    or a, !$1234
    or a, (x)
    or a, [$12+x]
    or a, #$56
    or $34, $12
    or1 c, $0123, 3
    asl $12
    asl !$1234
    push psw
    tset1 !$1234
    brk
    bpl start
    tcall 1
    clr1 $12, 0
    bbc $12, 0, *
    or a, $12+x
    or a, !$1234+x
    or a, !$1234+y
    or a, [$12]+y
    or $12, #$56
    or (x), (y)
    decw $12
    asl $12+x
    asl a
    dec x
    cmp x, !$1234
    jmp [!$1234+x]
    clrp
    tcall 2
    set1 $12, 1
    bbs $12, 1, *
    and a, $12
    and a, !$1234
    and a, (x)
    and a, [$12+x]
    and a, #$56
    and $34, $12
    or1 c, /$0123, 3
    rol $12
    rol !$1234
    push a
    cbne $12, *
    bra *
    bmi *
    tcall 3
    clr1 $12, 1
    bbc $12, 1, *
    and a, $12+x
    and a, !$1234+x
    and a, !$1234+y
    and a, [$12]+y
    and $12, #$56
    and (x), (y)
    incw $12
    rol $12+x
    rol a
    inc x
    cmp x, $12
    call !$1234
    setp
    tcall 4
    set1 $12, 2
    bbs $12, 2, *
    eor a, $12
    eor a, !$1234
    eor a, (x)
    eor a, [$12+x]
    eor a, #$56
    eor $34, $12
    and1 c, $0123, 3
    lsr $12
    lsr !$1234
    push x
    tclr1 !$1234
    pcall $78
    bvc *
    tcall 5
    clr1 $12, 2
    bbc $12, 2, *
    eor a, $12+x
    eor a, !$1234+x
    eor a, !$1234+y
    eor a, [$12]+y
    eor $12, #$56
    eor (x), (y)
    cmpw ya, $12
    lsr $12+x
    lsr a
    mov x, a
    cmp y, !$1234
    jmp !$1234
    clrc
    tcall 6
    set1 $12, 3
    bbs $12, 3, *
    cmp a, $12
    cmp a, !$1234
    cmp a, (x)
    cmp a, [$12+x]
    cmp a, #$56
    cmp $34, $12
    and1 c, /$0123, 3
    ror $12
    ror !$1234
    push y
    dbnz $12, *
    ret
    bvs *
    tcall 7
    clr1 $12, 3
    bbc $12, 3, *
    cmp a, $12+x
    cmp a, !$1234+x
    cmp a, !$1234+y
    cmp a, [$12]+y
    cmp $12, #$56
    cmp (x), (y)
    addw ya, $12
    ror $12+x
    ror a
    mov a, x
    cmp y, $12
    reti
    setc
    tcall 8
    set1 $12, 4
    bbs $12, 4, *
    adc a, $12
    adc a, !$1234
    adc a, (x)
    adc a, [$12+x]
    adc a, #$56
    adc $34, $12
    eor1 c, $0123, 3
    dec $12
    dec !$1234
    mov y, #$56
    pop psw
    mov $12, #$56
    bcc *
    tcall 9
    clr1 $12, 4
    bbc $12, 4, *
    adc a, $12+x
    adc a, !$1234+x
    adc a, !$1234+y
    adc a, [$12]+y
    adc $12, #$56
    adc (x), (y)
    subw ya, $12
    dec $12+x
    dec a
    mov x, sp
    div ya, x
    xcn a
    ei
    tcall 10
    set1 $12, 5
    bbs $12, 5, *
    sbc a, $12
    sbc a, !$1234
    sbc a, (x)
    sbc a, [$12+x]
    sbc a, #$56
    sbc $34, $12
    mov1 c, $0123, 3
    inc $12
    inc !$1234
    cmp y, #$56
    pop a
    mov (x)+, a
    bcs *
    tcall 11
    clr1 $12, 5
    bbc $12, 5, *
    sbc a, $12+x
    sbc a, !$1234+x
    sbc a, !$1234+y
    sbc a, [$12]+y
    sbc $12, #$56
    sbc (x), (y)
    movw ya, $12
    inc $12+x
    inc a
    mov sp, x
    das a
    mov a, (x)+
    di
    tcall 12
    set1 $12, 6
    bbs $12, 6, *
    mov $12, a
    mov !$1234, a
    mov (x), a
    mov [$12+x], a
    cmp x, #$56
    mov !$1234, x
    mov1 $0123, 3, c
    mov $12, y
    mov !$1234, y
    mov x, #$56
    pop x
    mul ya
    bne *
    tcall 13
    clr1 $12, 6
    bbc $12, 6, *
    mov $12+x, a
    mov !$1234+x, a
    mov !$1234+y, a
    mov [$12]+y, a
    mov $12, x
    mov $12+y, x
    movw $12, ya
    mov $12+x, y
    dec y
    mov a, y
    cbne $12+x, *
    daa a
    clrv
    tcall 14
    set1 $12, 7
    bbs $12, 7, *
    mov a, $12
    mov a, !$1234
    mov a, (x)
    mov a, [$12+x]
    mov a, #$56
    mov x, !$1234
    not1 $0123, 3
    mov y, $12
    mov y, !$1234
    notc
    pop y
    sleep
    beq finish
    tcall 15
    clr1 $12, 7
    bbc $12, 7, finish
    mov a, $12+x
    mov a, !$1234+x
    mov a, !$1234+y
    mov a, [$12]+y
    mov x, $12
    mov x, $12+y
    mov $34, $12
    mov y, $12+x
    inc y
    mov y, a
    dbnz y, finish
    stop
    mov a, #-1
    mov $F2, #$6C
    mov a, dpvar+1
    mov a, dpvar+1+x
    mov !dpvar+$1000, a
    mov1 c, !$1FFF, 7
    pcall $FFC0
    mul
    call finish
    jmp finish
    bra start2
start2:
    cbne dpvar, start2
finish:
    spc700_end
