; Lit by the directional light and the dynamic point light, with specular:
; what a specular pass draws with when the dynamic light reaches the object
; (c12 and c34 are 0 in other passes). v0 position, v1 normal; c0 (0, 0.5,
; 1, 2); c4-c7 to clip space; c8 towards the light, c14 the eye; c9, c10,
; c12 light, ambient, specular; c13.x power; c33, c34 the dynamic light's
; colour and specular, c35 its position, c36 its attenuations and range (w):
; beyond the range (or with c36 unset) the light gives nothing.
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
add	r5, c35, -v0
dp3	r5.w, r5, r5
rsq	r6.w, r5.w
mul	r5.xyz, r5, r6.w
dst	r7, r5.w, r6.w
slt	r6.x, r7.y, c36.w
add	r6.y, c0.z, -r6.x
dp3	r7.x, r7, c36
add	r7.x, r7.x, r6.y
rcp	r7.x, r7.x
mul	r7.x, r7.x, r6.x
add	r8.xyz, r5, r2
dp3	r8.w, r8, r8
rsq	r8.w, r8.w
mul	r8.xyz, r8, r8.w
dp3	r9.x, v1, r5
dp3	r9.y, v1, r8
mov	r9.w, c13.x
lit	r9, r9
mul	r9, r9, r7.x
mov	r10, c10
mad	r10.xyz, c9, r4.y, r10
mad	oD0.xyz, c33, r9.y, r10
mov	oD0.w, c0.z
mul	r11, c12, r4.z
mad	oD1.xyz, c34, r9.z, r11
mov	oD1.w, c0.x
