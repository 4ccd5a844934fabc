; Writes the number of each of the 64 banks of a PIC16F18446 (enhanced
; mid-range core with 64 banks) into the first byte of that bank, then reads
; a few of them back through the six-bit MOVLB and restarts on a mismatch.
; Our own sample for Orvane's walk-through: validate it as
; "PIC16F18xxx (enhanced 14bit, 64 banks)".
;
; gputils 1.4.0 knows no part with 64 banks. The source is assembled for the
; PIC16LF18313, which has the same core with 32 banks and the same core
; registers (STATUS, BSR, FSRs), and the six-bit MOVLB, 00 0001 01kk kkkk,
; is written as a data word by the MOVLB64 macro.

        LIST    P=16LF18313
        #include <p16lf18313.inc>

MOVLB64 macro   bank
        dw      0x0140 | ((bank) & 0x3F)
        endm

tag     EQU     0x20                ; the first general purpose byte of a bank
count   EQU     0x70                ; common RAM, seen from every bank

        ORG     0x0000
        clrf    count
mark:
        movf    count, W
        movwf   BSR                 ; any bank, through the register
        movwf   tag
        incf    count, F
        btfss   count, 6            ; 64 banks done
        bra     mark

        MOVLB64 d'62'
        movlw   d'62'
        call    check
        MOVLB64 d'33'
        movlw   d'33'
        call    check
        MOVLB64 d'2'
        movlw   d'2'
        call    check
        MOVLB64 0
        goto    $

check:                              ; W = the bank BSR selects, or restart
        xorwf   tag, W
        btfss   STATUS, Z
        reset
        return

        END
