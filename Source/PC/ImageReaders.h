// The bitmap loader's own image readers, tried when D3DX cannot read a file:
// PCX, GIF, the "mhwanh" RAW format and plain BMP. Each decodes into the
// bitmap's pixel memory (rows top to bottom, no fill between rows; 1 byte an
// index, or 3 bytes blue first) with an optional 256-entry palette, and sets
// the image size in the bitmap's extents. Given an image-information record
// a reader only reads the size into the bitmap's width and height and the
// format it would produce (P8 or R8G8B8) into the record.
//
// A reader reads the open file from its current position (and leaves it
// open) or, without one, opens the name with OpenFile. Every size, offset,
// run and code is checked against the data before it is used: a file that
// does not hold what its header promises prints "Error - <reader>: %s is
// damaged\n" and gives nothing. The result is 1, or 0 on failure, when the
// loader frees what the reader left in the bitmap.
#pragma once

#include <d3dx8.h>

class CKelBitmapX8;
class CKelFile;

int PcxReader(CKelBitmapX8* bitmap, const char* name, CKelFile* file, D3DXIMAGE_INFO* info);
int GifReader(CKelBitmapX8* bitmap, const char* name, CKelFile* file, D3DXIMAGE_INFO* info);
int RawReader(CKelBitmapX8* bitmap, const char* name, CKelFile* file, D3DXIMAGE_INFO* info);
int BmpReader(CKelBitmapX8* bitmap, const char* name, CKelFile* file, D3DXIMAGE_INFO* info);
