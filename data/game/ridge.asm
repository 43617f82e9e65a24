; The ridge (part 16003): the second scene, under the night sky. Its
; checkpoints are 20, 24 and 26; the right edge goes back to the title.
.include "ridge_shapes.inc"
.include "shared.inc"

.equ CHECK_A 20
.equ CHECK_B 24
.equ CHECK_C 26
.equ NEXT_PART 16001
.equ NAME_TEXT 7                ; THE NIGHT RIDGE
.equ NAME_COL 13
.equ FINAL_TEXT 8               ; THE END - THANK YOU FOR PLAYING
.equ FINAL_COL 5
.equ GEM1X 70
.equ GEM2X 150
.equ GEM3X 250
.equ GEMY 132

.include "scene.inc"

backdrop:
        poly MOON, 250, 34
        poly STAR, 20, 20
        poly STAR, 70, 50
        poly STAR, 110, 14
        poly STAR, 170, 40
        poly STAR, 200, 12
        poly STAR, 300, 70
        poly STAR, 290, 22
        poly STAR, 140, 80
        poly RIDGE, 70, 140, 128
        poly RIDGE, 230, 136, 128
        poly SLOPE, 160, 156, 128
        poly PINE, 30, 172
        poly PINE, 48, 172
        poly PINE, 180, 172
        poly PINE, 270, 172
        poly ROCK, 160, 199, 128
        poly EDGE, 160, 175, 128
        ret
