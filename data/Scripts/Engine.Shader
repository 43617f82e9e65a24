// The engine's own shaders ([Path] Shader01): the 2D rectangles, the discs
// behind round text backgrounds, the "HugeChars" font and the menu pictures.
// Every one is drawn in 2D, where vertex colours differ between the drawing
// paths: colour comes from the entity colour, a fixed colour or the texture,
// never from the vertices.

// A full rectangle in the colour drawn with (its alpha 255).
Rectangle
{
	NoMipMap
	{
		Map #White
		RgbGen Entity
		AlphaGen Entity
	}
}

// A rectangle laid over what is drawn by the alpha of its colour.
RectangleBlend
{
	NoMipMap
	{
		Map #White
		blendFunc blend
		RgbGen Entity
		AlphaGen Entity
	}
}

// A disc in the colour drawn with, its edge by the texture's alpha.
Circle
{
	NoMipMap
	{
		Map Menu\Art\Disc
		AddressMode Clamp
		blendFunc blend
		RgbGen Entity
		AlphaGen Entity
	}
}

// The glyph page of the loading screen's font: 16 x 16 cells of 16 pixels,
// white glyphs whose alpha is their coverage, tinted by the text colour.
HugeChars
{
	NoMipMap
	{
		Map Menu\Art\HugeChars
		AddressMode Clamp
		blendFunc blend
		RgbGen Entity
		AlphaGen Entity
	}
}

// The menu pictures: "Menu/Intro", "Menu/PublisherLogo" and the cursors
// "Menu/Cursor", "Menu/CursorLeft" and "Menu/CursorRight" are the files of
// those names in "Menu\Art". The 2D drawing lends each picture's page to this
// stage, so it loads nothing itself and draws the page it is given, blended by
// the picture's alpha.
Menu
{
	NoMipMap
	{
		Map Menu\Art\Template NoLoad
		AddressMode Clamp
		blendFunc blend
	}
}
