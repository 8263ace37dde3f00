#pragma once

// The skin the program carries: our "roviva" store as a SkinStream value (presence byte,
// "QXLZ", zlib stream of the basic body), generated at build time from assets/skin by
// the chronode-skin tool and linked into every program that uses the skin library.

#include <string_view>

// The bytes of the embedded SkinStream value; they live as long as the program.
std::string_view BuiltinSkinStream();
