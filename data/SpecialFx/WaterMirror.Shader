// The water-mirror shaders a Water shader is joined with ("Water n" picks
// "#WaterMirror" followed by n, or "#WaterBumpMirror" followed by n where
// the water uses bump mapping): drawn over a Water shader that is a Mirror
// too, or put under the stages of one that is not. The reflection comes
// from the mirror's render target, mapped by each vertex's position as the
// camera sees it.

#WaterMirror
{
	NoMipMap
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
