// The water-mirror shaders a Water shader is joined with ("Water n" picks
// "#WaterMirror" followed by n, or "#WaterBumpMirror" followed by n where
// the water uses bump mapping): drawn over a Water shader that is a Mirror
// too, or put under the stages of one that is not. The reflection comes
// from the mirror's render target, mapped by each vertex's position as the
// camera sees it.

// With the water effect (pixel shaders): its bump map, or from pixel shaders
// 1.2 its normal map, both named "#WaterFxBump", on the first unit moves the
// second unit's coordinates through the water bump pixel shader the engine
// gives this stage; the last stage lays the reflection over the surface.
#WaterMirror
{
	NoMipMap
	{
		BumpMap #WaterFxBump 0.02 0.02
	}
	{
		Map #Mirror
		AddressMode Clamp
		tcGen CamSpacePosition 0.5 0 0 0.5 0 -0.5 0 0.5
		blendFunc One InvSrcColor
	}
}

// The same reflection rippled by the water effect's bump map.
#WaterBumpMirror
{
	NoMipMap
	{
		BumpMap #WaterFxBump 0.02 0.02
	}
	{
		Map #Mirror
		AddressMode Clamp
		tcGen CamSpacePosition 0.5 0 0 0.5 0 -0.5 0 0.5
		blendFunc One InvSrcColor
	}
}
