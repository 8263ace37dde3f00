#pragma once

// The bitmaps of our skin "roviva", drawn in code: a dark slate caption with a teal
// accent over light surfaces. Every bitmap is named "roviva_..."; pixels that lie
// outside a shape are the key colour, so that the skin's regions follow the shapes.

#include "skin/skin_bitmap.h"

// Appends the roviva bitmaps to list. Needs a QGuiApplication (fonts are not used, but
// QPainter on images wants one on some platforms).
void DrawRovivaBitmaps(TSeBitmapList* list);
