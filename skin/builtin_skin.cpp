#include "skin/builtin_skin.h"

// Defined by the generated source of the build (tools/CMakeLists.txt).
extern "C" const unsigned char chronode_roviva_skin_stream[];
extern "C" const unsigned long chronode_roviva_skin_stream_size;

std::string_view BuiltinSkinStream() {
  return {reinterpret_cast<const char*>(chronode_roviva_skin_stream),
          chronode_roviva_skin_stream_size};
}
