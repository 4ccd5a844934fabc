; Sweeps one lit LED back and forth over PORTB of a PIC16F527 (enhanced
; baseline core), keeping its state in bank 2 and its delay in a subroutine
; that ends in RETURN. Uses what the enhanced baseline core adds: MOVLB,
; RETURN and RETFIE, with the OPTION and TRIS of the baseline core.
; Our own sample for Orvane's walk-through: validate it as
; "PIC16F5xx (enhanced 12bit)".

        LIST    P=16F527
        #include <p16f527.inc>
        ERRORLEVEL -302             ; bank 2 registers are reached with MOVLB
        __CONFIG _FOSC_INTRC_IO & _WDTE_OFF & _CP_OFF & _MCLRE_ON & _IOSCFS_4MHz & _CPSW_OFF

light   EQU     0x50                ; bank 2
way     EQU     0x51                ; bank 2: bit 0 set while moving left
count1  EQU     0x0D                ; shared
count2  EQU     0x0E

        ORG     0x000
        goto    start

        ORG     0x004               ; interrupt vector
        retfie                      ; no interrupts used

start:
        movlw   b'11010111'
        option
        movlw   0xFF
        tris    PORTA               ; PORTA inputs
        movlw   0x00
        tris    PORTB               ; PORTB all outputs
        movlb   2
        movlw   0x01
        movwf   light
        bsf     way, 0

sweep:
        movf    light, W
        movwf   PORTB
        call    delay
        movlb   2                   ; delay leaves another bank selected
        btfss   way, 0
        goto    right
        rlf     light, F
        btfsc   light, 7
        bcf     way, 0              ; at the top: turn
        goto    sweep
right:
        rrf     light, F
        btfsc   light, 0
        bsf     way, 0              ; at the bottom: turn
        goto    sweep

delay:
        movlb   0
        movlw   d'250'
        movwf   count2
d_outer:
        clrf    count1
d_inner:
        decfsz  count1, F
        goto    d_inner
        decfsz  count2, F
        goto    d_outer
        return

        END
