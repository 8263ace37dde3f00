// The skin engine's hot paths, each beside a reference measured in the same run:
//   loading our store            vs a bare zlib inflate of the same bytes (target: <= 2x)
//   hue shift of the whole skin  vs a plain pass over the same pixels
//   region of the largest bitmap vs a plain pass over its pixels
// Absolute times on a shared machine drift; the printed ratios are what to compare
// (with --benchmark_repetitions=N, of the fastest repetitions).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QGuiApplication>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "skin/builtin_skin.h"
#include "skin/skin_engine.h"

namespace {

std::string_view Store() { return BuiltinSkinStream(); }

void BM_LoadStore(benchmark::State& state) {
  for (auto _ : state) {
    TSeSkinEngine engine;
    engine.ReadSkinStream(Store());
    benchmark::DoNotOptimize(engine.SkinSource()->Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Store().size()));
}
BENCHMARK(BM_LoadStore)->Unit(benchmark::kMillisecond);

void BM_InflateStore(benchmark::State& state) {
  // Presence byte and magic, then the zlib stream.
  const std::string_view zlib = Store().substr(5);
  std::vector<unsigned char> out(8192);
  for (auto _ : state) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlib.data()));
    z.avail_in = static_cast<uInt>(zlib.size());
    size_t total = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      total += out.size() - z.avail_out;
    }
    inflateEnd(&z);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Store().size()));
}
BENCHMARK(BM_InflateStore)->Unit(benchmark::kMillisecond);

struct LoadedSkin {
  LoadedSkin() { engine.ReadSkinStream(Store()); }
  int64_t Pixels() const {
    int64_t n = 0;
    const TSeBitmapList& list = engine.SkinSource()->Bitmaps();
    for (int i = 0; i < list.Count(); ++i) n += int64_t{list.Bitmap(i)->Width()} * list.Bitmap(i)->Height();
    return n;
  }
  TSeBitmap* Largest() const {
    TSeBitmap* best = nullptr;
    const TSeBitmapList& list = engine.SkinSource()->Bitmaps();
    for (int i = 0; i < list.Count(); ++i) {
      TSeBitmap* b = list.Bitmap(i);
      if (best == nullptr || b->Width() * b->Height() > best->Width() * best->Height()) best = b;
    }
    return best;
  }
  TSeSkinEngine engine;
};

void BM_HueShiftSkin(benchmark::State& state) {
  LoadedSkin skin;
  int hue = 0;
  for (auto _ : state) {
    hue = hue == 0 ? 10 : 0;
    skin.engine.SkinSource()->ApplyHue(hue);
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(skin.Pixels()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HueShiftSkin)->Unit(benchmark::kMicrosecond);

// The reference: touch every opaque pixel of every bitmap once.
void BM_PlainPassSkin(benchmark::State& state) {
  LoadedSkin skin;
  const TSeBitmapList& list = skin.engine.SkinSource()->Bitmaps();
  for (auto _ : state) {
    for (int i = 0; i < list.Count(); ++i) {
      TSeBitmap* b = list.Bitmap(i);
      uint32_t* p = b->Pixels();
      const size_t n = static_cast<size_t>(b->Width()) * b->Height();
      for (size_t k = 0; k < n; ++k) {
        if ((p[k] >> 24) != 0) p[k] ^= 0x00010101;
      }
    }
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(skin.Pixels()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainPassSkin)->Unit(benchmark::kMicrosecond);

void BM_RegionLargestBitmap(benchmark::State& state) {
  LoadedSkin skin;
  const TSeBitmap* b = skin.Largest();
  for (auto _ : state) benchmark::DoNotOptimize(b->Region(0, 0));
  state.counters["pixels/s"] = benchmark::Counter(double(b->Width()) * b->Height(),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RegionLargestBitmap)->Unit(benchmark::kMicrosecond);

// The reference: count the non-key pixels of the same bitmap.
void BM_PlainPassLargestBitmap(benchmark::State& state) {
  LoadedSkin skin;
  const TSeBitmap* b = skin.Largest();
  const size_t n = static_cast<size_t>(b->Width()) * b->Height();
  const uint32_t* pixels = b->Pixels();
  for (auto _ : state) {
    size_t count = 0;
    for (size_t k = 0; k < n; ++k) count += (pixels[k] & 0xFFFFFF) != (kSeKeyColor & 0xFFFFFF);
    benchmark::DoNotOptimize(count);
  }
  state.counters["pixels/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainPassLargestBitmap)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto ratio = [&](const char* what, const char* a, const char* b, const char* note) {
    if (!reporter.times.count(a) || !reporter.times.count(b) || reporter.times[b] <= 0) return;
    std::printf("ratio %-40s %6.2fx %s\n", what, reporter.times[a] / reporter.times[b], note);
  };
  std::printf("\n");
  ratio("store load / bare inflate", "BM_LoadStore", "BM_InflateStore", "(target <= 2x)");
  ratio("hue shift of the skin / plain pass", "BM_HueShiftSkin", "BM_PlainPassSkin", "");
  ratio("region of largest bitmap / plain pass", "BM_RegionLargestBitmap", "BM_PlainPassLargestBitmap", "");
  return 0;
}
