; The closing screen (part 16008, checkpoint 0, always unlocked): the title's
; night landscape and the end text; the first button, or six seconds, goes
; back to the title.
.include "title_shapes.inc"
.include "shared.inc"

.var frames 10

        set frames, 0
        set v255, 1             ; one machine frame a game step
        palette 5

frame:  page 0xFF
        fill 0xFF, 1
        poly SKYBAND, 160, 100, 128
        poly HAZE, 160, 125, 128
        poly MOON, 262, 30
        poly HILLBIG, 70, 140, 128
        poly HILLSMALL, 240, 150, 128
        poly GROUND, 160, 188, 128
        text 8, 5, 90, 15       ; THE END - THANK YOU FOR PLAYING
        addi frames, 1
        show 0xFF
        yield
        jge frames, 180, back
        jlt frames, 15, frame
        jeq v250, 0, frame
back:   load 16001
        yield
        jmp frame
