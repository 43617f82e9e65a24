; The reference vertex shader: the engine creates it at start-up, with its
; standard declaration, to learn that the device takes vertex shaders; the
; shaders it generates later have the same inputs and constants.
;   v0 position, v1 normal, v2 texture coordinates
;   c0 (0, 0.5, 1, 2)
;   c4 to c7 object to clip space, transposed (a row a component)
;   c8 the light direction in object space (towards the light)
;   c9 the directional light's colour, c10 the ambient colour, both times the
;      shader's diffuse colour
; A vs.1.1 instruction reads one constant at most, so the ambient goes
; through r1.
vs.1.1
dp4 oPos.x, v0, c4
dp4 oPos.y, v0, c5
dp4 oPos.z, v0, c6
dp4 oPos.w, v0, c7
dp3 r0.x, v1, c8
max r0.x, r0.x, c0.x
mov r1, c10
mad oD0.xyz, c9, r0.x, r1
mov oD0.w, c0.z
mov oT0.xy, v2
