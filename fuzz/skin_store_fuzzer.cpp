// The skin store readers: the first byte picks the codec (or the SkinStream envelope),
// the rest is the file. Any input must end in a loaded skin or an ESkinError.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_app.h"
#include "skin/skin_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnsureFuzzApplication();
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    TSeSkinEngine engine;
    TSeSkinSource& source = *engine.SkinSource();
    const auto& codecs = SkinFilterClasses();
    const size_t pick = data[0] % (codecs.size() + 2);
    if (pick < codecs.size()) {
      TSeViewStream in(bytes);
      codecs[pick].create(&source)->LoadFromStream(in);
    } else if (pick == codecs.size()) {
      TSeViewStream in(bytes);
      codecs[0].create(&source)->ReadBody(in);  // the basic body without framing
      TSeViewStream packed(bytes);
      codecs[3].create(&source)->ReadBody(packed);  // the packed body without framing
    } else {
      engine.ReadSkinStream(bytes);
    }
    // Whatever loaded must survive use: copies, layout, hue and writing back.
    for (int i = 0; i < source.Count(); ++i) {
      auto copy = DeepCopy(*source.Objects(i));
      if (copy) copy->SetBounds({0, 0, 64, 48});
    }
    source.ApplyHue(17);
    engine.WriteSkinStream();
  } catch (const ESkinError&) {
  }
  return 0;
}
