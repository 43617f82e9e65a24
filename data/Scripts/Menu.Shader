// The menus' own shaders ([Path] Shader02): the glyph page of their fonts,
// the backdrop of the menus that cover the screen and the panel of the menu
// over the game, and the parts check buttons and sliders are drawn with. The
// items take their pictures for dynamic use, so they have shaders of their
// own rather than the engine's folder template, which the cursors take static.

// The menus' glyph page: 16 x 16 cells of 32 pixels, white glyphs whose
// alpha is their coverage, tinted by the text colour; cells 12 and 13 hold
// the selection arrows.
MenuFont
{
	NoMipMap
	{
		Map Menu\Art\MenuFont
		AddressMode Clamp
		blendFunc blend
		RgbGen Entity
		AlphaGen Entity
	}
}

// The backdrop, opaque: the menus that have it hide the game.
MenuBack
{
	NoMipMap
	{
		Map Menu\Art\MenuBack
		AddressMode Clamp
	}
}

// The panel over the game, laid over it by its own alpha.
MenuPanel
{
	NoMipMap
	{
		Map Menu\Art\MenuPanel
		AddressMode Clamp
		blendFunc blend
	}
}

// A check button that is set, and one that is not.
MenuCheckOn
{
	NoMipMap
	{
		Map Menu\Art\CheckOn
		AddressMode Clamp
		blendFunc blend
	}
}
MenuCheckOff
{
	NoMipMap
	{
		Map Menu\Art\CheckOff
		AddressMode Clamp
		blendFunc blend
	}
}

// A slider's bar and its knob.
MenuSlideBar
{
	NoMipMap
	{
		Map Menu\Art\SlideBar
		AddressMode Clamp
		blendFunc blend
	}
}
MenuSlideKnob
{
	NoMipMap
	{
		Map Menu\Art\SlideKnob
		AddressMode Clamp
		blendFunc blend
	}
}
