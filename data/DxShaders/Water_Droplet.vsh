; A droplet: the quad scaled and placed on the water target, unit 0 reading
; the water under it, unit 1 the droplet's own texture.
;   v0 position, v2 texture coordinates
;   c2 to c5 the droplet's placement, a row a component (x = v0 . c2)
;   c8, c9 a placed position to unit 0's (u, v): u = p . c8, v = p . c9
vs.1.1
m4x4 r0, v0, c2
mov oPos, r0
dp4 oT0.x, r0, c8
dp4 oT0.y, r0, c9
mov oT1, v2
