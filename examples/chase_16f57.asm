; Runs a light along the eight LEDs on PORTB of a PIC16F57 (12-bit core),
; with a pattern table and the reset vector in the last word of memory.
; Our own sample for Orvane's walk-through: validate it as "PIC16xx (12bit)".

        LIST    P=16F57
        #include <p16f57.inc>
        __CONFIG _XT_OSC & _WDT_OFF & _CP_OFF

step    EQU     0x08
count1  EQU     0x09
count2  EQU     0x0A

        ORG     0x000
start:
        movlw   b'11010111'         ; timer from the instruction clock
        option
        clrw
        tris    PORTB               ; PORTB all outputs
        movlw   0xFF
        tris    PORTC
        clrf    step

loop:
        movf    step, W
        call    pattern
        movwf   PORTB
        call    delay
        incf    step, F
        movlw   0x07
        andwf   step, F             ; eight steps, then again
        btfss   PORTC, 0
        goto    loop
        clrf    PORTB               ; RC0 high: hold the LEDs dark
        goto    loop

pattern:
        addwf   PCL, F
        retlw   b'00000001'
        retlw   b'00000010'
        retlw   b'00000100'
        retlw   b'00001000'
        retlw   b'00010000'
        retlw   b'00100000'
        retlw   b'01000000'
        retlw   b'10000000'

delay:
        movlw   d'200'
        movwf   count2
d_outer:
        clrf    count1
d_inner:
        decfsz  count1, F
        goto    d_inner
        decfsz  count2, F
        goto    d_outer
        retlw   0

        ORG     0x7FF               ; reset vector
        goto    start

        END
