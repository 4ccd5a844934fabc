; Counts presses of a button on GP3 of a PIC10F200 in binary on GP0-GP2.
; Our own sample for Orvane's walk-through: validate it as "PIC10xx".

        LIST    P=10F200
        #include <p10f200.inc>
        __CONFIG _WDT_OFF & _CP_OFF & _MCLRE_OFF

count   EQU     0x10
wait1   EQU     0x11
wait2   EQU     0x12

        ORG     0x000
        movwf   OSCCAL              ; keep the factory calibration
        movlw   b'11011111'         ; GP2 as an output, no wake-up on change
        option
        movlw   b'11111000'
        tris    GPIO                ; GP0-GP2 outputs
        clrf    count
        clrf    GPIO

idle:
        btfsc   GPIO, 3             ; wait for the press (low)
        goto    idle
        call    debounce
        btfsc   GPIO, 3
        goto    idle
        incf    count, F
        movlw   0x07
        andwf   count, W
        movwf   GPIO
release:
        clrwdt
        btfss   GPIO, 3             ; wait for the release
        goto    release
        call    debounce
        goto    idle

; About 20 ms at 4 MHz.
debounce:
        movlw   d'26'
        movwf   wait2
db_outer:
        clrf    wait1
db_inner:
        decfsz  wait1, F
        goto    db_inner
        decfsz  wait2, F
        goto    db_outer
        retlw   0

        END
