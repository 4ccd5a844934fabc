; Blinks an LED on RB0 of a PIC16F84A at about 2 Hz with a 4 MHz crystal.
; Our own sample for Orvane's walk-through: load it, validate it as
; "PIC16xx (14bit)" and disassemble it.

        LIST    P=16F84A
        #include <p16f84a.inc>
        __CONFIG _XT_OSC & _WDT_OFF & _PWRTE_ON & _CP_OFF

count1  EQU     0x0C
count2  EQU     0x0D
count3  EQU     0x0E

        ORG     0x000
        goto    init

        ORG     0x004
        retfie                      ; no interrupts used

init:
        bsf     STATUS, RP0         ; bank 1
        movlw   b'11111110'
        movwf   TRISB               ; RB0 output
        bcf     STATUS, RP0         ; bank 0
        clrf    PORTB

loop:
        movlw   0x01
        xorwf   PORTB, F            ; toggle the LED
        call    delay
        goto    loop

; About 250 ms: three nested loops.
delay:
        movlw   d'2'
        movwf   count3
outer:
        movlw   d'166'
        movwf   count2
middle:
        movlw   d'250'
        movwf   count1
inner:
        decfsz  count1, F
        goto    inner
        decfsz  count2, F
        goto    middle
        decfsz  count3, F
        goto    outer
        return

        ORG     0x100
table:
        addwf   PCL, F
        retlw   'O'
        retlw   'K'
        retlw   0

        END
