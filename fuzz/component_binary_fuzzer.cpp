// The component binary reader and the "Objects" records it carries. What it accepts must
// write back to the same bytes' meaning and load into skin objects without harm.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_app.h"
#include "skin/component_stream.h"
#include "skin/skin_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnsureFuzzApplication();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const SeStreamComponent c = ReadComponentBinary(bytes);
    if (!(ReadComponentBinary(WriteComponentBinary(c)) == c)) std::abort();
    WriteComponentText(c);
    auto object = CreateSkinObject(c.class_name);
    if (!object) object = CreateSkinObject("TSeBitmapObject");
    object->LoadComponent(c);
    object->SetBounds({0, 0, 40, 30});
    object->ToComponent();
  } catch (const ESkinError&) {
  }
  try {
    TSeSkinObject parent;
    ReadObjectsProperty(parent, bytes, 0);
  } catch (const ESkinError&) {
  }
  return 0;
}
