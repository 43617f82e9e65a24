; Per-pixel lighting: the direction towards the light in tangent space,
; packed into 0..1, is the vertex colour the dot-product stage reads.
; v0 position; stream 1: v3 tangent, v4 binormal, v5 normal; c0 (0, 0.5,
; 1, 2); c4-c7 to clip space; c8 towards the light.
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
