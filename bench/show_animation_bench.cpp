// The skinned form's show animation and the controls' repaint:
//   one frame of the counter window's fade (164 x 39)   target: >= 60 frames per second
//   one frame of a 535 x 503 window, by effect           beside a plain copy of its pixels
//   the window image the animation starts from (the counter window with our skin)
//   one full repaint of a main-window-like set of the library's controls (535 x 503)
// Each frame benchmark reports "fps"; the plain copies are the references of the run.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "skin/builtin_skin.h"
#include "skin/form_animation.h"
#include "skin/skin_button.h"
#include "skin/skin_engine.h"
#include "skin/skin_form.h"
#include "skin/skin_group_box.h"
#include "skin/skin_label.h"
#include "skin/skin_radio_button.h"
#include "skin/skin_status_bar.h"

namespace {

QImage Solid(QSize size, QRgb colour) {
  QImage img(size, QImage::Format_ARGB32);
  img.fill(colour);
  return img;
}

// One frame at half progress: the mask filled and the frame composed.
void Frame(benchmark::State& state, QSize size, TkeEffect effect) {
  const QImage image = Solid(size, qRgb(245, 247, 250));
  const QImage background = Solid(size, qRgb(20, 40, 60));
  TSeAnimation settings;
  settings.Effect = effect;
  SeMask mask = MakeMask(size, settings);
  QImage out;
  for (auto _ : state) {
    FillMask(effect, 50, mask);
    ComposeFrameInto(image, background, mask, 1, 1, kdNone, out);
    benchmark::DoNotOptimize(out.constBits());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CounterWindowFadeFrame(benchmark::State& state) { Frame(state, {164, 39}, keFade); }
BENCHMARK(BM_CounterWindowFadeFrame)->Unit(benchmark::kMicrosecond);

void BM_LargeWindowFrame(benchmark::State& state) {
  Frame(state, {535, 503}, static_cast<TkeEffect>(state.range(0)));
}
BENCHMARK(BM_LargeWindowFrame)
    ->Arg(keFade)
    ->Arg(keRectOut)
    ->Arg(kePixel)
    ->Arg(keSmoothRectOut)
    ->Unit(benchmark::kMicrosecond);

// Reference: copying the pixels of a 535 x 503 frame once.
void BM_LargeWindowPlainCopy(benchmark::State& state) {
  const QImage image = Solid({535, 503}, qRgb(245, 247, 250));
  QImage out = Solid({535, 503}, 0);
  for (auto _ : state) {
    std::memcpy(out.bits(), image.constBits(), static_cast<size_t>(image.sizeInBytes()));
    benchmark::DoNotOptimize(out.constBits());
  }
}
BENCHMARK(BM_LargeWindowPlainCopy)->Unit(benchmark::kMicrosecond);

void BM_CounterWindowImage(benchmark::State& state) {
  QWidget window;
  window.resize(164, 39);
  auto* label = new TSeSkinLabel(&window);
  label->SetCaption("访问量：");
  label->setGeometry(8, 10, 80, 19);
  TSeSkinEngine engine;
  engine.ReadSkinStream(BuiltinSkinStream());
  TSeSkinForm form(&window);
  form.SetBorderStyle(kbsNone);
  form.SetSkinEngine(&engine);
  form.Loaded();
  for (auto _ : state) benchmark::DoNotOptimize(form.WindowImage().constBits());
}
BENCHMARK(BM_CounterWindowImage)->Unit(benchmark::kMicrosecond);

void BM_MainWindowControlsRepaint(benchmark::State& state) {
  QWidget window;
  window.resize(535, 503);
  window.setAutoFillBackground(true);
  auto* box = new TSeSkinGroupBox(&window);
  box->setGeometry(16, 300, 305, 105);
  box->SetCaption("自动校时设置");
  box->Transparent = true;
  for (int i = 0; i < 3; ++i) {
    auto* r = new TSeSkinRadioButton(box);
    r->setGeometry(24, 16 + 24 * i, 57, 20);
    r->SetCaption(std::to_string(10 * (i + 1)) + "分钟");
  }
  for (int i = 0; i < 5; ++i) {
    auto* b = new TSeSkinButton(&window);
    b->setGeometry(16 + 90 * (i % 3), 420 + 26 * (i / 3), 90, 25);
    b->SetCaption("校时");
  }
  auto* bar = new TSeSkinStatusBar(&window);
  bar->setGeometry(0, 481, 535, 22);
  bar->Panels().Add().SetWidth(10);
  bar->Panels().Add().SetWidth(300);
  bar->Panels()[1].SetText("与服务器的校时已经完成");
  QImage image(window.size(), QImage::Format_ARGB32);
  for (auto _ : state) {
    window.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_MainWindowControlsRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
