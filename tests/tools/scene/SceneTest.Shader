// The scene tests' surfaces ([Path] Shader03 of their game folder): the
// mirror floor and the water surface, named after the texture of their
// model's material so that the mesh conversion picks them.

// A mirror floor: the framed texture laid over the reflection by the default
// mirror blend (One InvSrcColor).
Meshes\Skin01\MirrorFloor
{
	Mirror
	{
		Map Meshes\Skin01\Frame
	}
}

// A water surface joined with "#WaterMirror" (or "#WaterBumpMirror").
Meshes\Skin01\PondWater
{
	Water
	{
		Map Meshes\Skin01\Glass
	}
}
