; The water passes' vertex shader: the full-texture quad "DefaultQuad"
; (positions -1..1, y up, texture coordinates 0..1 from the top left) drawn
; as it is, every unit's coordinate moved by its own offset.
;   v0 position, v2 texture coordinates (the engine's standard declaration)
;   c8 to c11 the offsets (u, v, 0, 0) of units 0 to 3
; A pixel centre lies on whole pixel coordinates, so the quad's corners give
; a texel's corner; the offsets carry the half texel to its centre.
vs.1.1
mov oPos, v0
add oT0, v2, c8
add oT1, v2, c9
add oT2, v2, c10
add oT3, v2, c11
