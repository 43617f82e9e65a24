; Lit by the directional light, no specular. v0 position, v1 normal; c0 (0,
; 0.5, 1, 2); c4-c7 to clip space; c8 towards the light; c9 light, c10
; ambient colour.
vs.1.1
dp4	oPos.x, v0, c4
dp4	oPos.y, v0, c5
dp4	oPos.z, v0, c6
dp4	oPos.w, v0, c7
dp3	r0.x, v1, c8
max	r0.x, r0.x, c0.x
mov	r1, c10
mad	oD0.xyz, c9, r0.x, r1
mov	oD0.w, c0.z
mov	oD1, c0.x
