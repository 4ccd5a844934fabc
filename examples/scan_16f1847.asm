; Scans a message of eight bytes out of RAM onto PORTB of a PIC16F1847
; (enhanced mid-range core), one byte a step, with a checksum carried across
; two bytes and a table reached through BRW. Uses what the enhanced core
; adds: MOVLB, MOVLP, BRA, BRW, CALLW, ADDFSR, MOVIW/MOVWI in all their
; forms, LSLF/LSRF/ASRF, ADDWFC/SUBWFB and RESET.
; Our own sample for Orvane's walk-through: validate it as
; "PIC16F1xxx (enhanced 14bit)".

        LIST    P=16F1847
        #include <p16f1847.inc>
        __CONFIG _CONFIG1, _FOSC_INTOSC & _WDTE_OFF & _PWRTE_ON & _MCLRE_ON & _CP_OFF
        __CONFIG _CONFIG2, _LVP_OFF

buffer  EQU     0x2000              ; linear view of the bank RAM
sumlo   EQU     0x70                ; common RAM
sumhi   EQU     0x71
step    EQU     0x72
shade   EQU     0x73

        ORG     0x0000
        movlp   start >> 8
        goto    start

        ORG     0x0004
        retfie                      ; no interrupts used

start:
        movlb   1
        clrf    TRISB               ; PORTB all outputs
        movlb   0
        clrf    PORTB
        clrf    sumlo
        clrf    sumhi
        ; copy the message into RAM through FSR1, post-increment
        movlw   low buffer
        movwf   FSR1L
        movlw   high buffer
        movwf   FSR1H
        clrf    step
copy:
        movf    step, W
        call    message
        movwi   FSR1++
        incf    step, F
        btfss   step, 3
        bra     copy

        ; walk it back with pre-decrement, summing into sumhi:sumlo
        movlw   8
        movwf   step
sum:
        moviw   --FSR1
        addwf   sumlo, F
        movlw   0
        addwfc  sumhi, F
        decfsz  step, F
        bra     sum

        ; FSR1 is at the start again: show each byte, with offsets
show:
        moviw   0[FSR1]
        movwf   PORTB
        moviw   7[FSR1]
        xorwf   PORTB, F
        addfsr  FSR1, 1
        movlp   shades >> 8
        movlw   low shades
        callw                       ; W = the shade for this step
        movlp   0
        movwf   shade
        lslf    shade, F
        lsrf    shade, W
        asrf    shade, F
        movf    FSR1L, W
        sublw   low (buffer + 8)
        btfss   STATUS, Z
        bra     show

        ; and the other index forms once each
        movlw   low buffer
        movwf   FSR0L
        movlw   high buffer
        movwf   FSR0H
        moviw   FSR0--
        moviw   ++FSR0
        movwi   --FSR0
        movwi   FSR1--
        movwi   -1[FSR0]
        movwi   d'31'[FSR1]
        moviw   -d'32'[FSR0]
        addfsr  FSR0, -d'32'
        addfsr  FSR1, d'31'
        movlw   1
        subwfb  sumhi, F
        movf    sumhi, W
        iorwf   sumlo, W
        btfsc   STATUS, Z
        reset                       ; a zero sum: start over
        movlw   2
        call    pick
        movwf   PORTB
        goto    $

pick:                               ; W = 0..3 -> one of four patterns
        andlw   0x03
        brw
        retlw   b'00011000'
        retlw   b'00100100'
        retlw   b'01000010'
        retlw   b'10000001'

message:                            ; W = 0..7 -> a letter of "ORVANE16"
        brw
        dt      "ORVANE16"

        ORG     0x0100
shades:                             ; reached with CALLW through PCLATH
        retlw   0x11

        END
