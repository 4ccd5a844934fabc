; Shows a pattern table kept in data EEPROM on PORTB of a PIC16F628A, one
; entry every half second, using the internal 4 MHz oscillator.
; Our own sample for Orvane's walk-through: besides code it carries the
; config word (0x2007), the ID locations (0x2000) and EEPROM data (0x2100),
; which the listing keeps at their own addresses.

        LIST    P=16F628A
        #include <p16f628a.inc>
        errorlevel -302     ; banks are switched by hand
        __CONFIG _INTOSC_OSC_NOCLKOUT & _WDT_OFF & _PWRTE_ON & _MCLRE_ON & _BOREN_ON & _LVP_OFF & _CPD_OFF & _CP_OFF
        __IDLOCS 0x1234

index   EQU     0x20
count1  EQU     0x21
count2  EQU     0x22
count3  EQU     0x23

        ORG     0x000
        goto    init

        ORG     0x004
        retfie

init:
        movlw   0x07
        movwf   CMCON               ; comparators off, PORTA digital
        bsf     STATUS, RP0
        clrf    TRISB               ; PORTB all outputs
        bcf     STATUS, RP0
        clrf    index

loop:
        movf    index, W
        call    eeread
        movwf   PORTB
        call    delay
        incf    index, F
        movlw   0x08
        subwf   index, W
        btfsc   STATUS, Z
        clrf    index               ; wrap after eight entries
        goto    loop

; W = EEPROM byte at the address in W.
eeread:
        bsf     STATUS, RP0
        movwf   EEADR
        bsf     EECON1, RD
        movf    EEDATA, W
        bcf     STATUS, RP0
        return

; About 500 ms at 4 MHz.
delay:
        movlw   d'3'
        movwf   count3
d_outer:
        movlw   d'220'
        movwf   count2
d_middle:
        movlw   d'250'
        movwf   count1
d_inner:
        nop
        decfsz  count1, F
        goto    d_inner
        decfsz  count2, F
        goto    d_middle
        decfsz  count3, F
        goto    d_outer
        retlw   0

        ORG     0x2100
        DE      0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80

        END
