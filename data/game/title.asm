; The title: the landscape fades in, the name drops into place, the music
; plays once, the hero strolls along the ground and the prompt blinks. The
; first button (or the end of the music) goes on to the meadow.
.include "title_shapes.inc"
.include "shared.inc"

.var titleY 10
.var frames 11
.var heroX 12
.var walk 13
.var pose 14
.var shade 15
.var leaving 16
.var tmp 17

        set titleY, -20
        set frames, 0
        set heroX, -12
        set leaving, 0
        set v255, 1             ; one machine frame a game step
        palette 0
        music 7

frame:  page 0xFF
        fill 0xFF, 1
        call scenery
        ; The name drops from above the screen and stops at line 56.
        jge titleY, 56, landed
        addi titleY, 3
landed: poly TITLE, 160, titleY
        jlt frames, 40, notext
        text 1, 12, 84, 15      ; A SMALL ADVENTURE
notext: call stroll
        call prompt
        call shimmer
        call leave
        addi frames, 1
        show 0xFF
        yield
        jmp frame

scenery:
        poly SKYBAND, 160, 100, 128
        poly HAZE, 160, 125, 128
        poly MOON, 262, 30
        poly STAR, 20, 14
        poly STAR, 84, 40
        poly STARDIM, 130, 12
        poly STAR, 196, 26
        poly STARDIM, 230, 60
        poly STAR, 300, 52
        poly STARDIM, 50, 70
        poly STAR, 36, 104
        poly HILLBIG, 70, 140, 128
        poly HILLSMALL, 240, 150, 128
        poly GROUND, 160, 188, 128
        ret

; The hero walks left to right along the ground, again and again.
stroll: jlt frames, 60, strolled
        addi heroX, 1
        jle heroX, 332, walking
        set heroX, -12
walking:
        addi walk, 1
        mov pose, walk
        andi pose, 8
        jeq pose, 0, poseb
        polys WALKA, heroX, 172
        jmp faced
poseb:  polys WALKB, heroX, 172
faced:  polys FACER, heroX, 172
strolled:
        ret

; The prompt blinks, eight frames on and eight off, once the name is in place.
prompt: jlt frames, 60, prompted
        mov tmp, frames
        andi tmp, 8
        jne tmp, 0, prompted
        text 2, 11, 150, 15     ; PRESS SPACE TO START
        text 3, 9, 190, 14      ; MADE WITH OUR OWN TOOLS
prompted:
        ret

; Palettes 0 to 4 fade in, one every four frames; then 5 to 8 cycle.
shimmer:
        mov shade, frames
        shr shade, 2
        jgt shade, 4, cycling
        jeq shade, 0, shade0
        jeq shade, 1, shade1
        jeq shade, 2, shade2
        jeq shade, 3, shade3
        palette 4
        ret
shade0: palette 0
        ret
shade1: palette 1
        ret
shade2: palette 2
        ret
shade3: palette 3
        ret
cycling:
        andi shade, 3
        jeq shade, 0, shade5
        jeq shade, 1, shade6
        jeq shade, 2, shade7
        palette 8
        ret
shade5: palette 5
        ret
shade6: palette 6
        ret
shade7: palette 7
        ret

; The first button starts the game: a chime, half a second, then the meadow.
; Without it the title gives way after fourteen seconds.
leave:  jne leaving, 0, counting
        jge frames, 420, go
        jlt frames, 10, stay
        jeq v250, 0, stay
        set leaving, 15
        sound 9, 21, 63, 0
stay:   ret
counting:
        djnz leaving, stay
go:     load 16002
        ret
