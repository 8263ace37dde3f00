// The component text reader. What it accepts must convert to the binary form and read
// back to the same component, and load into a skin object without harm.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_app.h"
#include "skin/component_stream.h"
#include "skin/skin_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnsureFuzzApplication();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SeStreamComponent c;
  try {
    c = ReadComponentText(text);
  } catch (const ESkinError&) {
    return 0;
  }
  std::string binary;
  try {
    binary = WriteComponentBinary(c);
  } catch (const ESkinError&) {
    return 0;  // a name too long for a short string
  }
  if (!(ReadComponentBinary(binary) == c)) std::abort();
  try {
    TSeSkinObject object;
    object.LoadComponent(c);
  } catch (const ESkinError&) {
  }
  return 0;
}
