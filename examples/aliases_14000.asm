; Averages eight samples of PORTA on a PIC14000 into 0x28, then sleeps.
; Our own sample for Orvane's walk-through: validate it as "PIC14xx". The
; words at "aliases" are encodings other assemblers emit for CLRW, NOP and
; ADDLW (the instruction ignores the bits that differ); the PIC14xx set
; accepts them, and the listing turns them into the plain instructions.

        LIST    P=14000
        #include <p14000.inc>
        __CONFIG _CPC_OFF & _CPU_OFF & _CPP_OFF & _PWRTE_ON & _WDT_OFF & _FOSC_HS

sumlo   EQU     0x20
sumhi   EQU     0x21
count   EQU     0x22
average EQU     0x28

        ORG     0x000
        goto    main

        ORG     0x004
        retfie

main:
        clrf    sumlo
        clrf    sumhi
        movlw   d'8'
        movwf   count
sample:
        movf    PORTA, W
        addwf   sumlo, F
        btfsc   STATUS, C
        incf    sumhi, F
        decfsz  count, F
        goto    sample
        movlw   d'3'                ; divide by eight
        movwf   count
shift:
        bcf     STATUS, C
        rrf     sumhi, F
        rrf     sumlo, F
        decfsz  count, F
        goto    shift
        movf    sumlo, W
        movwf   average
        call    aliases
        sleep
        goto    main

aliases:
        DW      0x0101              ; clrw, free bits 0x01
        DW      0x0020              ; nop, free bits 0x20
        DW      0x3F05              ; addlw 0x05, bit 8 set
        DW      0x017F              ; clrw, all free bits set
        return

        END
