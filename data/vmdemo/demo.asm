; The demonstration part: a ship steered by the input, a drone bouncing on its
; own, pulsing stars, a shared frame and two lines of text over a background
; picture (page 2). Task 0 sets up and
; draws; task 1 moves the drone; task 2 pulses the stars.
.include "shapes.inc"
.include "shared.inc"

.var shipX 10
.var shipY 11
.var shipColour 12
.var droneX 20
.var droneDX 21
.var pulse 30
.var pulseStep 31
.var frames 40
.var pressed 41

        set shipX, 160
        set shipY, 150
        set droneX, 40
        set droneDX, 3
        set pulse, 64
        set pulseStep, 4
        palette 0
        jne v0, 1, nocheckpoint
        palette 1               ; checkpoint 1 shows the dusk palette
nocheckpoint:
        fill 2, 1               ; the sky, unless the enhanced background covers it
        page 2
        load 3000               ; the enhanced background (with Game/UseDeluxe)
        start 1, drone
        start 2, stars
        set v255, 1

frame:  page 0xFF               ; draw into the work page
        copy 2, 0xFF            ; the background
        poly GROUND, 160, 192
        polys FRAME, 160, 2
        ; Steer: v252 is -1 left, 1 right; v251 -1 up, 1 down; two pixels a frame.
        add shipX, v252
        add shipX, v252
        add shipY, v251
        add shipY, v251
        jge shipX, 8, notleft
        set shipX, 8
notleft: jle shipX, 312, notright
        set shipX, 312
notright: jge shipY, 20, nottop
        set shipY, 20
nottop: jle shipY, 178, notbottom
        set shipY, 178
notbottom:
        ; The first button marks the ship with a doubled box and blips once
        ; when pressed.
        jeq v250, 0, released
        poly BOX, shipX, shipY, 128
        jne pressed, 0, drawship
        set pressed, 1
        sound 2, 16, 48, 0
        jmp drawship
released: set pressed, 0
drawship: poly SHIP, shipX, shipY
        poly DRONE, droneX, 60
        poly STAR, 40, 30, pulse
        poly STAR, 280, 40, pulse
        poly SPARK, 160, 100
        text 1, 2, 8, 15
        text 2, 2, 176, 7
        addi frames, 1
        show 0xFF
        yield
        jmp frame

drone:  add droneX, droneDX
        jlt droneX, 300, dronenotright
        set droneDX, -3
        sound 5, 20, 30, 1      ; a hiss at each bounce
dronenotright:
        jgt droneX, 20, dronenotleft
        set droneDX, 3
        sound 5, 20, 30, 1
dronenotleft:
        yield
        jmp drone

stars:  add pulse, pulseStep
        jlt pulse, 128, starsnothigh
        set pulseStep, -4
starsnothigh:
        jgt pulse, 32, starsnotlow
        set pulseStep, 4
starsnotlow:
        yield
        jmp stars
