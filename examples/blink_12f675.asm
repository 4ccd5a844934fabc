; Blinks an LED on GP2 of a PIC12F675 with the internal oscillator, after
; loading the factory calibration value from the last word of memory.
; Our own sample for Orvane's walk-through: validate it as "PIC12xx".

        LIST    P=12F675
        #include <p12f675.inc>
        errorlevel -302     ; banks are switched by hand
        __CONFIG _INTRC_OSC_NOCLKOUT & _WDT_OFF & _PWRTE_ON & _MCLRE_OFF & _BODEN_ON & _CP_OFF & _CPD_OFF

count1  EQU     0x20
count2  EQU     0x21

        ORG     0x000
        goto    init

        ORG     0x004
        retfie

init:
        bsf     STATUS, RP0
        call    0x3FF               ; the factory RETLW with the calibration
        movwf   OSCCAL
        clrf    ANSEL               ; all pins digital
        movlw   b'11111011'
        movwf   TRISIO              ; GP2 output
        bcf     STATUS, RP0
        movlw   0x07
        movwf   CMCON               ; comparator off
        clrw
        movwf   GPIO

loop:
        movlw   b'00000100'
        xorwf   GPIO, F
        call    delay
        goto    loop

delay:
        movlw   d'255'
        movwf   count2
d_outer:
        movlw   d'255'
        movwf   count1
d_inner:
        decfsz  count1, F
        goto    d_inner
        decfsz  count2, F
        goto    d_outer
        return

        ORG     0x2100
        DE      "OK", 0

        END
