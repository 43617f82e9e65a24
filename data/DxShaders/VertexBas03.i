; Unlit: the shader's Diffuse colour, in c10, is the vertex colour. v0
; position; c0 (0, 0.5, 1, 2); c4-c7 to clip space.
vs.1.1
dp4	oPos.x, v0, c4
dp4	oPos.y, v0, c5
dp4	oPos.z, v0, c6
dp4	oPos.w, v0, c7
mov	oD0.xyz, c10
mov	oD0.w, c0.z
mov	oD1, c0.x
