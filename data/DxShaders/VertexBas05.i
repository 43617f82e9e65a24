; Per-pixel lighting of the water effect: the direction towards the light in
; tangent space in oD0 and the half vector towards the eye in oD1, both
; packed into 0..1. v0 position; stream 1: v3 tangent, v4 binormal, v5
; normal; c0 (0, 0.5, 1, 2); c4-c7 to clip space; c8 towards the light,
; c14 the eye.
vs.1.1
dp4	oPos.x, v0, c4
dp4	oPos.y, v0, c5
dp4	oPos.z, v0, c6
dp4	oPos.w, v0, c7
dp3	r0.x, v3, c8
dp3	r0.y, v4, c8
dp3	r0.z, v5, c8
mov	r1, c0.y
mad	oD0.xyz, r0, r1, r1
mov	oD0.w, c0.z
add	r2, c14, -v0
dp3	r2.w, r2, r2
rsq	r2.w, r2.w
mul	r2.xyz, r2, r2.w
add	r3.xyz, r2, c8
dp3	r3.w, r3, r3
rsq	r3.w, r3.w
mul	r3.xyz, r3, r3.w
dp3	r4.x, v3, r3
dp3	r4.y, v4, r3
dp3	r4.z, v5, r3
mad	oD1.xyz, r4, r1, r1
mov	oD1.w, c0.z
