/*
 * Tests for TSeSkinEngine: loading a skin from a file or a stream, binding skinned controls to
 * private copies of their skin objects, and broadcasting skin changes through widget trees. SetUp
 * points the global log at the fixture's log_, and TearDown clears it, so RecordingWidget can
 * append "name:message" entries that the broadcast test filters and compares in order.
 * SkinnedWidget passes each event to HandleSkinMessage first and counts RepaintSkin calls, which
 * is how the tests see object-change notifications. SampleFile writes the shared sample skin into
 * the test's temporary directory so that each engine can load it by path.
 */
#include "skin/skin_engine.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "skin/skin_messages.h"
#include "skin/skinned_control.h"
#include "support/qt/widget_app.h"
#include "tests/skin/sample_skin.h"

namespace {

using skin_test::FillSampleSkin;

// Every skin message a widget receives, with the widget's name, in order.
std::vector<std::string>* g_log = nullptr;

// Records every skin message it receives and never consumes one, so broadcasts still reach its
// children.
class RecordingWidget : public QWidget {
 public:
  // The object name becomes the prefix of each log entry, e.g. "a1:1703".
  RecordingWidget(const char* name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
  }
  bool event(QEvent* e) override {
    // Entries are only logged while a test has set g_log. The cast is valid because the event type
    // matched TSeSkinMessage's registered type.
    if (e->type() == TSeSkinMessage::EventType() && g_log != nullptr) {
      g_log->push_back(objectName().toStdString() + ":" +
                       std::to_string(static_cast<TSeSkinMessage*>(e)->Message));
    }
    // Returning the base result keeps recording invisible to the rest of the event handling.
    return QWidget::event(e);
  }
};

// A control following the skinned-control contract, counting repaint requests.
class SkinnedWidget : public QWidget, public TSeSkinnedControl {
 public:
  // object names the skin object looked up in the engine's skin, and this widget is passed as the
  // control that the copy refers back to.
  explicit SkinnedWidget(const std::string& object, QWidget* parent = nullptr)
      : QWidget(parent), TSeSkinnedControl(this, object) {}
  // The short-circuit gives HandleSkinMessage first refusal, so a message it consumes never
  // reaches QWidget::event.
  bool event(QEvent* e) override { return HandleSkinMessage(e) || QWidget::event(e); }
  // Tests compare this against a value saved earlier rather than against a fixed count.
  int repaints = 0;

 protected:
  void RepaintSkin() override { ++repaints; }
};

class SkinEngineTest : public ::testing::Test {
 protected:
  // The widget application must exist before any widget is built, and a failed ASSERT ends SetUp,
  // so no test writes into an invalid temporary directory.
  void SetUp() override {
    testing_support::EnsureWidgetApplication();
    ASSERT_TRUE(dir_.isValid());
    g_log = &log_;
  }
  // Cleared so that a RecordingWidget that outlives the test writes nowhere.
  void TearDown() override { g_log = nullptr; }

  // Writes the sample skin to a file and returns its path.
  std::string SampleFile(const std::string& name = "sample.qxkn") {
    TSeSkinSource source;
    FillSampleSkin(source);
    // Calling again with the same name overwrites the same file, so tests that load two skins pass
    // distinct names.
    const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
    source.SaveToFile(path);
    return path;
  }

  QTemporaryDir dir_;
  std::vector<std::string> log_;
};

// The setters have no effect: the getters still return their fixed values. A fresh engine has
// compression off and no objects.
TEST_F(SkinEngineTest, FixedPropertiesReadTheirRunTimeValues) {
  TSeSkinEngine engine;
  engine.SetSkinStore("roviva");
  engine.SetVersion("9");
  EXPECT_EQ(engine.SkinStore(), "(none)");
  EXPECT_EQ(engine.Version(), "3.1.3");
  EXPECT_FALSE(engine.SkinStoreCompression);
  EXPECT_EQ(engine.SkinSource()->Count(), 0);
}

TEST_F(SkinEngineTest, SkinStreamOfOneZeroByteLoadsNothingAndEmptyEngineWritesIt) {
  TSeSkinEngine engine;
  // With nothing loaded, the stream is a single zero byte, and reading that byte back loads
  // nothing.
  EXPECT_EQ(engine.WriteSkinStream(), std::string(1, '\0'));
  // The path names a file that does not exist. The test only needs SkinFile to be non-empty so
  // that it can check the stream read leaves it alone.
  engine.SetSkinFile(dir_.filePath("absent.qxkn").toStdString());
  engine.ReadSkinStream(std::string(1, '\0'));
  EXPECT_EQ(engine.SkinSource()->Count(), 0);
  EXPECT_FALSE(engine.SkinFile().empty());  // unchanged
}

TEST_F(SkinEngineTest, SkinStreamRoundTripsAndClearsSkinFile) {
  TSeSkinEngine first;
  first.SetSkinFile(SampleFile());
  ASSERT_EQ(first.SkinSource()->Count(), 3);
  const std::string stream = first.WriteSkinStream();
  // The stream starts with a fixed seven-byte header, checked byte for byte here.
  EXPECT_EQ(stream.substr(0, 7), std::string("\x02QXLZ\x78\x01", 7));

  TSeSkinEngine second;
  int after = 0;
  second.OnAfterChange = [&](QObject*) { ++after; };
  second.SetSkinFile("something.qxkn");
  // SetSkinFile may itself fire OnAfterChange, so the counter is reset to measure ReadSkinStream
  // alone.
  after = 0;
  second.ReadSkinStream(stream);
  EXPECT_EQ(after, 0);  // loading from the stream announces nothing
  // A stream load clears SkinFile, so the engine no longer names any file.
  EXPECT_EQ(second.SkinFile(), "");
  EXPECT_EQ(skin_test::ObjectsText(*second.SkinSource()), skin_test::ObjectsText(*first.SkinSource()));
  // Loaded is what fires the OnAfterChange that the stream load held back, exactly once.
  second.Loaded();
  EXPECT_EQ(after, 1);
  // Any presence value but 0 and any magic load.
  std::string odd = stream;
  // A presence byte of 7 and a replaced magic still load all three objects, so only a zero
  // presence byte means "no skin".
  odd[0] = 7;
  odd.replace(1, 4, "ABCD");
  TSeSkinEngine third;
  third.ReadSkinStream(odd);
  EXPECT_EQ(third.SkinSource()->Count(), 3);
}

TEST_F(SkinEngineTest, ControlsCopyTheirObjectAndFallBackWithoutIt) {
  TSeSkinEngine engine;
  engine.SetSkinFile(SampleFile());
  // The lower-case "button" still finds the skin's "Button", so the lookup ignores case.
  SkinnedWidget button("button");
  SkinnedWidget label("Label");  // the skin has no such object
  button.SetSkinEngine(&engine);
  label.SetSkinEngine(&engine);
  ASSERT_NE(button.SkinCopy(), nullptr);
  EXPECT_TRUE(button.IsSkinned());
  // The control holds its own copy, not the object that lives in the engine's source.
  EXPECT_NE(button.SkinCopy(), engine.SkinSource()->FindObjectByName("Button"));
  EXPECT_EQ(button.SkinCopy()->Control(), &button);
  // Descendants of the copy point back to the control as well, not only its root.
  EXPECT_EQ(button.SkinCopy()->FindObjectByName("Face")->Control(), &button);
  EXPECT_EQ(label.SkinCopy(), nullptr);
  EXPECT_FALSE(label.IsSkinned());
  // A control whose object is missing gets no copy but is still asked to repaint, so it can draw
  // its own plain look.
  EXPECT_GE(label.repaints, 1);
  // While Loading is set, IsSkinned reports false even though a copy exists.
  button.Loading = true;
  EXPECT_FALSE(button.IsSkinned());
}

TEST_F(SkinEngineTest, MissingSkinFileClearsTheSkinAndControlsFallBack) {
  TSeSkinEngine engine;
  engine.SetSkinFile(SampleFile());
  QWidget form;
  // Owned by form, which deletes it when the test ends.
  auto* button = new SkinnedWidget("Button", &form);
  button->SetSkinEngine(&engine);
  ASSERT_TRUE(button->IsSkinned());
  int before = 0;
  int after = 0;
  engine.OnBeforeChange = [&](QObject*) { ++before; };
  engine.OnAfterChange = [&](QObject*) { ++after; };
  // A path that does not exist empties the skin, brackets the change with exactly one before and
  // one after callback, and takes the copy away from every bound control.
  engine.SetSkinFile(dir_.filePath("gone.qxkn").toStdString());
  EXPECT_EQ(engine.SkinSource()->Count(), 0);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(button->SkinCopy(), nullptr);
  EXPECT_FALSE(button->IsSkinned());
  // Busy is cleared again once the change is over.
  EXPECT_FALSE(engine.SkinSource()->Busy);
}

TEST_F(SkinEngineTest, ReplacingTheSkinRebindsControlsToTheNewOne) {
  TSeSkinEngine engine;
  engine.SetSkinFile(SampleFile("a.qxkn"));
  QWidget form;
  auto* button = new SkinnedWidget("Button", &form);
  button->SetSkinEngine(&engine);
  TSeSkinObject* old_copy = button->SkinCopy();
  ASSERT_NE(old_copy, nullptr);
  engine.SetSkinFile(SampleFile("b.xskn"));
  ASSERT_NE(button->SkinCopy(), nullptr);
  // After the second load, the copy's Face link resolves into the current source's bitmap list.
  // This shows the control was rebound to a fresh copy of the new skin.
  TSeBitmapLink link = dynamic_cast<TSeButtonObject*>(button->SkinCopy()->FindObjectByName("Face"))->Bitmap;
  EXPECT_EQ(link.Bitmap, engine.SkinSource()->Bitmaps().Bitmap(0));
}

TEST_F(SkinEngineTest, BroadcastsReachFormsAndTheirControlsDepthFirstInOrder) {
  TSeSkinEngine engine;
  engine.SetSkinFile(SampleFile());
  auto form = std::make_unique<RecordingWidget>("form", nullptr);
  auto* a = new RecordingWidget("a", form.get());
  new RecordingWidget("a1", a);
  new RecordingWidget("b", form.get());
  engine.OnBeforeChange = [&](QObject*) { log_.push_back("OnBeforeChange"); };
  engine.OnAfterChange = [&](QObject*) { log_.push_back("OnAfterChange"); };
  // Discards anything logged before the change under test.
  log_.clear();
  // A hue change with a skin loaded goes through the full broadcast.
  engine.SetDeltaHue(10);
  std::vector<std::string> mine;
  for (const auto& entry : log_) {
    // Keeps only the handler entries and entries whose names start like these four widgets,
    // dropping anything else the shared log picked up.
    if (entry.rfind("On", 0) == 0 || entry.rfind("form", 0) == 0 || entry.rfind("a", 0) == 0 ||
        entry.rfind("b", 0) == 0) {
      mine.push_back(entry);
    }
  }
  // Two different messages each visit the top-level form and its descendants in pre-order (form,
  // a, a1, b), all between OnBeforeChange and OnAfterChange.
  const std::vector<std::string> expected = {
      "OnBeforeChange", "form:1703", "a:1703", "a1:1703", "b:1703",
      "form:1702",      "a:1702",    "a1:1702", "b:1702", "OnAfterChange"};
  EXPECT_EQ(mine, expected);
}

TEST_F(SkinEngineTest, MessagesForAnotherEngineAreIgnored) {
  TSeSkinEngine engine;
  TSeSkinEngine other;
  engine.SetSkinFile(SampleFile());
  SkinnedWidget button("Button");
  button.SetSkinEngine(&engine);
  // The engine in this message is another engine, so the bound button must ignore it and keep its
  // copy.
  TSeSkinMessage changing(kSeSkinChanging, &other, &other);
  SendSkinMessage(&button, &changing);
  EXPECT_NE(button.SkinCopy(), nullptr);
  TSeSkinMessage mine(kSeSkinChanging, &engine, &engine);
  // The same message from its own engine drops the copy, and the matching changed message at the
  // next step makes a new one.
  SendSkinMessage(&button, &mine);
  EXPECT_EQ(button.SkinCopy(), nullptr);
  TSeSkinMessage changed(kSeSkinChanged, &engine, &engine);
  SendSkinMessage(&button, &changed);
  EXPECT_NE(button.SkinCopy(), nullptr);
  const int repaints = button.repaints;
  // An object-changed message that carries the control's own copy (with no engine) causes exactly
  // one repaint.
  TSeSkinMessage object_changed(kSeObjectChanged, nullptr, button.SkinCopy());
  SendSkinMessage(&button, &object_changed);
  EXPECT_EQ(button.repaints, repaints + 1);
}

TEST_F(SkinEngineTest, DeltaHueShiftsAndShiftsBackWithinOneStep) {
  TSeSkinEngine engine;
  engine.SetSkinFile(SampleFile());
  const TSeBitmap& mark = *engine.SkinSource()->Bitmaps().Bitmap(1);
  const QImage original = mark.Image().copy();
  int broadcasts = 0;
  engine.OnAfterChange = [&](QObject*) { ++broadcasts; };
  // Setting the value already in force neither shifts the bitmaps nor broadcasts.
  engine.SetDeltaHue(0);  // already there: nothing happens
  EXPECT_EQ(broadcasts, 0);
  engine.SetDeltaHue(10);
  EXPECT_EQ(broadcasts, 1);
  // AppliedHue is the total shift now in the bitmaps.
  EXPECT_EQ(engine.SkinSource()->AppliedHue(), 10);
  EXPECT_NE(mark.Image(), original);
  engine.SetDeltaHue(0);
  // Returning to 0 applies a shift of -10 rather than reloading the skin, which is why rounding
  // can leave a small error.
  EXPECT_EQ(engine.SkinSource()->LastHueDelta(), -10);
  int worst = 0;
  for (int y = 0; y < mark.Height(); ++y) {
    for (int x = 0; x < mark.Width(); ++x) {
      const QRgb a = original.pixel(x, y);
      const QRgb b = mark.Image().pixel(x, y);
      // worst is the largest difference in any single channel over every pixel of the bitmap.
      worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b))});
    }
  }
  // The hue is held in 255ths of a turn: rounding to that grid moves a fully saturated
  // channel by at most half a step, 3 levels.
  EXPECT_LE(worst, 3);
  // Pixels with the key colour are left unshifted, so transparent areas stay transparent.
  EXPECT_EQ(engine.SkinSource()->Bitmaps().Bitmap(0)->Pixel(0, 0), kSeKeyColor);
}

TEST_F(SkinEngineTest, DeltaHueWithoutASkinOnlyStoresTheValueForTheNextLoad) {
  TSeSkinEngine engine;
  // With no skin loaded, the value is only stored, and nothing is shifted yet.
  engine.SetDeltaHue(85);
  EXPECT_EQ(engine.DeltaHue(), 85);
  EXPECT_EQ(engine.SkinSource()->AppliedHue(), 0);
  // The stored hue is applied when the next file is loaded.
  engine.SetSkinFile(SampleFile());  // the file load applies the hue
  EXPECT_EQ(engine.SkinSource()->AppliedHue(), 85);
  TSeSkinEngine from_stream;
  from_stream.SetDeltaHue(85);
  TSeSkinEngine plain;
  plain.SetSkinFile(SampleFile("p.qxkn"));
  // A stream load does not apply the stored hue, so AppliedHue stays at 0 even though DeltaHue is
  // 85.
  from_stream.ReadSkinStream(plain.WriteSkinStream());  // the stream load does not
  EXPECT_EQ(from_stream.SkinSource()->AppliedHue(), 0);
}

TEST_F(SkinEngineTest, DestroyedEngineLeavesControlsWithoutCopies) {
  auto engine = std::make_unique<TSeSkinEngine>();
  engine->SetSkinFile(SampleFile());
  SkinnedWidget button("Button");
  button.SetSkinEngine(engine.get());
  ASSERT_NE(button.SkinCopy(), nullptr);
  // Destroying the engine detaches each bound control: SkinEngine returns null and the copy is
  // gone.
  engine.reset();
  EXPECT_EQ(button.SkinEngine(), nullptr);
  EXPECT_EQ(button.SkinCopy(), nullptr);
  EXPECT_FALSE(button.IsSkinned());
}

TEST_F(SkinEngineTest, CorruptSkinFileFailsAndTheEngineStaysUsable) {
  const std::string path = dir_.filePath("bad.qxkn").toStdString();
  {
    TSeFileStream f(path, TSeFileStream::Mode::kCreate);
    // 13 bytes, the length of the literal without its terminator. The header looks valid but the
    // body cannot be read.
    f.WriteAll("QXLZ\x78\x01garbage", 13);
  }
  TSeSkinEngine engine;
  engine.SetSkinFile(SampleFile());
  int after = 0;
  engine.OnAfterChange = [&](QObject*) { ++after; };
  // The failing load throws ESkinError, yet still fires OnAfterChange once and clears Busy, so the
  // change bracket closes even on failure.
  EXPECT_THROW(engine.SetSkinFile(path), ESkinError);
  EXPECT_EQ(after, 1);
  EXPECT_FALSE(engine.SkinSource()->Busy);
  // After the failure, the same engine can still load a good file.
  engine.SetSkinFile(SampleFile("again.qxkn"));
  EXPECT_EQ(engine.SkinSource()->Count(), 3);
}

// A window that answers the form query with its form component.
class FormWindow : public QWidget {
 public:
  QObject form_component;
  // Answers only the form query. It puts its component in Result and returns true so that QWidget
  // never sees the event, and passes every other event through.
  bool event(QEvent* e) override {
    if (e->type() == TSeSkinMessage::EventType() &&
        static_cast<TSeSkinMessage*>(e)->Message == kSeFormQuery) {
      static_cast<TSeSkinMessage*>(e)->Result = &form_component;
      return true;
    }
    return QWidget::event(e);
  }
};

TEST_F(SkinEngineTest, ObjectsReachTheirControlAndItsWindowsForm) {
  TSeSkinEngine engine;
  engine.SetSkinFile(SampleFile());
  FormWindow window;
  auto* button = new SkinnedWidget("Button", &window);
  button->SetSkinEngine(&engine);
  TSeSkinObject* face = button->SkinCopy()->FindObjectByName("Face");
  ASSERT_NE(face, nullptr);
  // FindForm goes from the object to its control and then up to the window, which answers the form
  // query.
  EXPECT_EQ(face->FindForm(), &window.form_component);
  const int repaints = button->repaints;
  // NotifyChanged on a visible object makes its control repaint once.
  face->NotifyChanged();
  EXPECT_EQ(button->repaints, repaints + 1);
  face->Visible = false;  // an invisible object tells nobody
  face->NotifyChanged();
  EXPECT_EQ(button->repaints, repaints + 1);
  TSeSkinObject unbound;
  // An object bound to no control has no window to ask, so FindForm returns null.
  EXPECT_EQ(unbound.FindForm(), nullptr);
}

}  // namespace
