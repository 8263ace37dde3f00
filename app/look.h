#pragma once

// The program's look: font families mapped to installed Chinese fonts, and the
// images drawn by code (window icon, About picture).

#include <QIcon>
#include <QPixmap>

// Maps "宋体", "幼圆" and "MS Sans Serif", which Linux lacks, to Noto Sans CJK SC,
// then WenQuanYi Micro Hei, so that Chinese text gets Chinese glyph shapes.
// Call once after the QApplication exists.
void InstallFontSubstitutes();

// A font of the given family at a size in pixels.
QFont PixelFont(const char* family, int pixels);

// The 16 x 16 window icon: a clock face.
QIcon WindowIcon();
// The About window's 105 x 105 picture: a clock over a network of dots.
QPixmap AboutPicture();
