; Lit by the directional light, with specular in oD1 (a local viewer's half
; vector). v0 position, v1 normal; c0 (0, 0.5, 1, 2); c4-c7 to clip space;
; c8 towards the light, c14 the eye; c9 light, c10 ambient, c12 specular
; colour; c13.x power.
vs.1.1
dp4	oPos.x, v0, c4
dp4	oPos.y, v0, c5
dp4	oPos.z, v0, c6
dp4	oPos.w, v0, c7
add	r2, c14, -v0
dp3	r2.w, r2, r2
rsq	r2.w, r2.w
mul	r2.xyz, r2, r2.w
add	r3.xyz, r2, c8
dp3	r3.w, r3, r3
rsq	r3.w, r3.w
mul	r3.xyz, r3, r3.w
dp3	r4.x, v1, c8
dp3	r4.y, v1, r3
mov	r4.w, c13.x
lit	r4, r4
mov	r1, c10
mad	oD0.xyz, c9, r4.y, r1
mov	oD0.w, c0.z
mul	oD1.xyz, c12, r4.z
mov	oD1.w, c0.x
