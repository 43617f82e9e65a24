vs.1.1
dp4 oPos.x, v0, c[a0.x + 4]
mov oT0.xy, -v2.yx
