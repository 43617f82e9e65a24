; The meadow (part 16002): the first scene, under a day sky. Its checkpoints
; are 10, 12 and 14; the right edge leads to the ridge.
.include "meadow_shapes.inc"
.include "shared.inc"

.equ CHECK_A 10
.equ CHECK_B 12
.equ CHECK_C 14
.equ NEXT_PART 16003
.equ NAME_TEXT 4                ; THE MEADOW
.equ NAME_COL 16
.equ FINAL_TEXT 10              ; ONWARD, TO THE RIGHT!
.equ FINAL_COL 10
.equ GEM1X 60
.equ GEM2X 160
.equ GEM3X 260
.equ GEMY 132

.include "scene.inc"

backdrop:
        poly SUN, 60, 36
        poly CLOUD, 128, 64
        poly CLOUD, 250, 40
        poly HILLFAR, 90, 148, 128
        poly HILLFAR, 250, 152, 128
        poly HILLNEAR, 180, 158, 128
        poly HILLNEAR, 20, 160, 128
        poly TREE, 36, 172
        poly TREE, 140, 172
        poly TREE, 236, 172
        poly TREE, 296, 172
        poly EARTH, 160, 199, 128
        poly GRASS, 160, 175, 128
        poly FLOWERS, 80, 180
        poly FLOWERS, 200, 184
        ret
