; The whole-program tests' game part: a box that the first player's left and
; right move two pixels a frame over a filled page, with a mark above it. It
; starts in the dusk palette when it starts at checkpoint value 24.
.include "shapes.inc"
.include "shared.inc"

.var boxX 10

        set boxX, 100
        palette 0
        jne v0, 24, frame
        palette 1
frame:  page 0xFF
        fill 0xFF, 1
        add boxX, v252
        add boxX, v252
        poly BOX, boxX, 100
        poly MARK, 160, 40
        polys BAND, 160, 190
        show 0xFF
        yield
        jmp frame
