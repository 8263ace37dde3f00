/*
 * Tests the skin store and its helpers. SkinSource saving and loading is checked through four file
 * codecs chosen by extension. Hand-built uncompressed bodies probe limits, corruption, lookup and
 * hue shifting, and further tests cover the component text and binary stream formats and the zlib
 * stream adapters. BodyBuilder writes the basic body field by field, and LoadBasic feeds it
 * straight to the uncompressed filter, so no file framing or compression is involved. Each failing
 * case catches ESkinError and compares its what() text exactly, so these messages are part of the
 * expected behaviour.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

#include "skin/component_stream.h"
#include "skin/skin_source.h"
#include "support/qt/widget_app.h"
#include "tests/skin/sample_skin.h"

namespace {

using skin_test::FillSampleSkin;
using skin_test::ObjectsText;

// Builds basic bodies byte by byte, for stores that no writer would make.
class BodyBuilder {
 public:
  // Writes a 32-bit length and then the raw bytes, with no terminator. The uskn framing test
  // expects a length of 6 to appear as bytes 06 00 00 00 ahead of "sample".
  BodyBuilder& Str(std::string_view s) {
    stream_.WriteInt32(static_cast<int32_t>(s.size()));
    stream_.WriteAll(s.data(), s.size());
    return *this;
  }
  BodyBuilder& Int(int32_t v) {
    stream_.WriteInt32(v);
    return *this;
  }
  // Each pixel goes out as a plain int32 with the same bits, so 0xFF123456 is written unchanged
  // even though it is negative as a signed value.
  BodyBuilder& Pixels(const std::vector<uint32_t>& p) {
    for (uint32_t v : p) stream_.WriteInt32(static_cast<int32_t>(v));
    return *this;
  }
  // Appends bytes with no length prefix. It supplies pixel data, and it lets tests give fewer or
  // more bytes than a preceding size or length claims.
  BodyBuilder& Raw(std::string_view bytes) {
    stream_.WriteAll(bytes.data(), bytes.size());
    return *this;
  }
  // Writes the five header strings that open every basic body; the first one is read back as
  // SkinName.
  BodyBuilder& Header() { return Str("n").Str("v").Str("a").Str("e").Str("u"); }
  // An object record is a counted class name followed by its counted component text. In a body
  // these records follow the object count, which comes after the bitmap list.
  BodyBuilder& Object(std::string_view class_name, std::string_view text) {
    return Str(class_name).Str(text);
  }
  std::string Bytes() const { return stream_.Data(); }

 private:
  TSeMemoryStream stream_;
};

// Parses a body with the uncompressed filter only, bypassing extension lookup and zlib. Errors
// surface as ESkinError for the caller to catch.
void LoadBasic(TSeSkinSource& source, const std::string& body) {
  TSeViewStream in(body);
  TSeSkinFilterUncompressed(&source).LoadFromStream(in);
}

class SkinStoreTest : public ::testing::Test {
 protected:
  // The widget application must exist before any skin object is made. The directory check stops
  // Path from returning names in a directory that was never created.
  void SetUp() override {
    testing_support::EnsureWidgetApplication();
    ASSERT_TRUE(dir_.isValid());
  }
  // Files live inside the temporary directory, which is removed along with the fixture.
  std::string Path(const std::string& name) const {
    return dir_.filePath(QString::fromStdString(name)).toStdString();
  }
  QTemporaryDir dir_;
};

// The parameter is a file extension, and SaveToFile and LoadFromFile pick their codec from it.
class CodecRoundTripTest : public SkinStoreTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CodecRoundTripTest, SavedSkinLoadsBackToTheSameObjectsAndPixels) {
  TSeSkinSource original;
  FillSampleSkin(original);
  const std::string path = Path(std::string("skin.") + GetParam());
  original.SaveToFile(path);

  TSeSkinSource loaded;
  ASSERT_TRUE(loaded.LoadFromFile(path));
  EXPECT_EQ(loaded.SkinName, "sample");
  EXPECT_EQ(loaded.SkinVersion, "1.0");
  EXPECT_EQ(loaded.AuthorEMail, "tests@example.invalid");
  EXPECT_EQ(loaded.AuthorURL, "");
  EXPECT_EQ(ObjectsText(loaded), ObjectsText(original));
  ASSERT_EQ(loaded.Bitmaps().Count(), 2);
  // The mskn codec stores 16 bits per pixel, so its pixels are compared only on the top five bits
  // of each channel, with alpha forced opaque. For example, 0x80123456 must load as 0xFF103050
  // with any low three bits per channel, while the key colour must survive exactly.
  const bool packed = std::string(GetParam()) == "mskn";
  for (int i = 0; i < 2; ++i) {
    const TSeBitmap& a = *original.Bitmaps().Bitmap(i);
    const TSeBitmap& b = *loaded.Bitmaps().Bitmap(i);
    EXPECT_EQ(b.Name, a.Name);
    ASSERT_EQ(b.Width(), a.Width());
    ASSERT_EQ(b.Height(), a.Height());
    for (int y = 0; y < a.Height(); ++y) {
      for (int x = 0; x < a.Width(); ++x) {
        const uint32_t pa = a.Pixel(x, y);
        const uint32_t pb = b.Pixel(x, y);
        if (!packed || pa == kSeKeyColor) {
          ASSERT_EQ(pb, pa) << x << "," << y;
        } else {
          // 16 bits per pixel keep the top five bits of each channel.
          ASSERT_EQ(pb & 0xFFF8F8F8, (pa & 0x00F8F8F8) | 0xFF000000) << x << "," << y;
        }
      }
    }
  }
  // Links resolve into the loaded bitmaps.
  auto* face = dynamic_cast<TSeButtonObject*>(loaded.FindObjectByName("button")->FindObjectByName("Face"));
  ASSERT_NE(face, nullptr);
  // Pointer identity shows that the link points into the loaded bitmap list and not into the
  // original's.
  EXPECT_EQ(face->BitmapPressed.Bitmap, loaded.Bitmaps().Bitmap(0));
  EXPECT_EQ(face->BitmapList(), &loaded.Bitmaps());
}

// One instantiation per registered codec extension.
INSTANTIATE_TEST_SUITE_P(Codecs, CodecRoundTripTest,
                         ::testing::Values("uskn", "qxkn", "xskn", "mskn"));

// The registry holds exactly four filters in a fixed order. Each saved file is recognised by its
// first six bytes: uskn starts straight with the counted SkinName, and the others start with the
// QXLZ tag and a zlib header, which xskn and mskn share.
TEST_F(SkinStoreTest, CodecsFrameTheirFilesAsRegistered) {
  const auto& classes = SkinFilterClasses();
  ASSERT_EQ(classes.size(), 4u);
  EXPECT_EQ(classes[0].class_name, "TSeSkinFilterUncompressed");
  EXPECT_EQ(classes[3].description, "Maximum Compressed");
  TSeSkinSource source;
  FillSampleSkin(source);
  struct Row {
    const char* ext;
    const char* start;  // first bytes of the file
  };
  for (const Row& r : std::vector<Row>{{"uskn", "\x06\0\0\0sample"},
                                       {"qxkn", "QXLZ\x78\x01"},
                                       {"xskn", "QXLZ\x78\xDA"},
                                       {"mskn", "QXLZ\x78\xDA"}}) {
    const std::string path = Path(std::string("f.") + r.ext);
    source.SaveToFile(path);
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // QByteArray(r.start, 6) keeps the embedded zero bytes that a plain C-string constructor would
    // cut off.
    const QByteArray head = f.read(6);
    EXPECT_EQ(head, QByteArray(r.start, 6)) << r.ext;
  }
}

TEST_F(SkinStoreTest, ExtensionIsMatchedIgnoringCaseAndUnknownOnesLoadNothing) {
  TSeSkinSource source;
  FillSampleSkin(source);
  const std::string upper = Path("skin.XSKN");
  {
    // Writes through the ultra filter directly, so the upper-case extension does not affect how
    // the file is encoded.
    TSeFileStream out(upper, TSeFileStream::Mode::kCreate);
    TSeSkinFilterUltraCompressed(&source).SaveToStream(out);
  }
  // FilterForPath matches the extension without regard to case.
  ASSERT_NE(FilterForPath(upper), nullptr);
  EXPECT_EQ(FilterForPath(upper)->class_name, "TSeSkinFilterUltraCompressed");
  // Only the extension of the final path component counts, so "dir.qxkn/skin" has none and gets no
  // filter.
  EXPECT_EQ(FilterForPath("dir.qxkn/skin"), nullptr);

  TSeSkinSource loaded;
  ASSERT_TRUE(loaded.LoadFromFile(upper));
  // The sample skin holds three top-level objects.
  EXPECT_EQ(loaded.Count(), 3);

  const std::string unknown = Path("skin.skin");
  source.SaveToFile(unknown);  // no codec for it: written with the default codec
  // A load refused by extension returns false and leaves the previously loaded objects in place.
  EXPECT_FALSE(loaded.LoadFromFile(unknown));
  EXPECT_EQ(loaded.Count(), 3);  // untouched
  // A missing file also returns false rather than throwing, and it likewise keeps the current
  // contents.
  EXPECT_FALSE(loaded.LoadFromFile(Path("missing.qxkn")));
  EXPECT_EQ(loaded.Count(), 3);
}

// A bare file name that is not in the working directory is looked up in the executable's folder.
TEST_F(SkinStoreTest, RelativePathIsTriedInTheExecutablesFolder) {
  TSeSkinSource source;
  FillSampleSkin(source);
  // The process id in the name keeps parallel test runs from sharing the file.
  const std::string name = "skin_store_test_relative_" + std::to_string(QCoreApplication::applicationPid()) + ".uskn";
  const std::string full = QCoreApplication::applicationDirPath().toStdString() + "/" + name;
  source.SaveToFile(full);
  TSeSkinSource loaded;
  const bool ok = loaded.LoadFromFile(name);
  // Removes the file before asserting, so a failing expectation cannot leave it behind.
  std::remove(full.c_str());
  EXPECT_TRUE(ok);
  EXPECT_EQ(loaded.SkinName, "sample");
}

// All five header strings are empty. The first bitmap is 0 x 5, which is zero pixels, so no pixel
// bytes follow it. The final Int(0) is the object count.
TEST_F(SkinStoreTest, EmptyHeaderStringsAndZeroSizedBitmapsLoad) {
  const std::string body = BodyBuilder()
                               .Str("").Str("").Str("").Str("").Str("")
                               .Int(2)
                               .Str("empty").Int(0).Int(5)  // no pixel bytes follow
                               .Str("one").Int(1).Int(1).Pixels({0xFF123456})
                               .Int(0)
                               .Bytes();
  TSeSkinSource source;
  LoadBasic(source, body);
  EXPECT_EQ(source.SkinName, "");
  EXPECT_EQ(source.SkinVersion, "");
  ASSERT_EQ(source.Bitmaps().Count(), 2);
  EXPECT_EQ(source.Bitmaps().Bitmap(0)->Width(), 0);
  EXPECT_EQ(source.Bitmaps().Bitmap(1)->Pixel(0, 0), 0xFF123456u);
}

// The bitmap is 5 x 1. 0x00FB05FA is off by 4, 5 and 5 and 0x12FA04FB by 5, 4 and 4, so both
// become the key whatever their alpha. 0xFFF900FF is 6 off in red and 0xFFFF06FF is 6 off in
// green, so both stay unchanged.
TEST_F(SkinStoreTest, MagentaWithinFiveBecomesTheKeyColour) {
  const std::vector<uint32_t> pixels = {0xFFFF00FF, 0x00FB05FA, 0xFFF900FF, 0xFFFF06FF, 0x12FA04FB};
  const std::string body = BodyBuilder()
                               .Header()
                               .Int(1)
                               .Str("m").Int(5).Int(1).Pixels(pixels)
                               .Int(0)
                               .Bytes();
  TSeSkinSource source;
  LoadBasic(source, body);
  const TSeBitmap& b = *source.Bitmaps().Bitmap(0);
  EXPECT_EQ(b.Pixel(0, 0), kSeKeyColor);
  EXPECT_EQ(b.Pixel(1, 0), kSeKeyColor);
  EXPECT_EQ(b.Pixel(2, 0), 0xFFF900FFu);
  EXPECT_EQ(b.Pixel(3, 0), 0xFFFF06FFu);
  EXPECT_EQ(b.Pixel(4, 0), kSeKeyColor);
}

// Bitmaps named "dup" and "DUP" both load. The link 'dup' resolves to the second one, so link
// names match without regard to case and the later bitmap wins. The lookup of "splitter" for
// "Splitter" also ignores case.
TEST_F(SkinStoreTest, TwoBitmapsOfOneNameLoadAndLinksTakeTheLast) {
  const std::string text =
      "object Splitter: TSeBitmapObject\n  Bitmap.Name = 'dup'\n  Bitmap.Right = 1\n"
      "  Bitmap.Bottom = 1\nend\n";
  const std::string body = BodyBuilder()
                               .Header()
                               .Int(2)
                               .Str("dup").Int(1).Int(1).Pixels({0xFF000001})
                               .Str("DUP").Int(1).Int(1).Pixels({0xFF000002})
                               .Int(1)
                               .Object("TSeBitmapObject", text)
                               .Bytes();
  TSeSkinSource source;
  LoadBasic(source, body);
  ASSERT_EQ(source.Bitmaps().Count(), 2);
  auto* splitter = dynamic_cast<TSeBitmapObject*>(source.FindObjectByName("splitter"));
  ASSERT_NE(splitter, nullptr);
  EXPECT_EQ(splitter->Bitmap.Bitmap, source.Bitmaps().Bitmap(1));
}

// Zero bitmaps and two objects. The unknown record's class name and text are both consumed, which
// lets the Panel record after it parse correctly.
TEST_F(SkinStoreTest, UnknownClassRecordsAreSkippedWhole) {
  const std::string body = BodyBuilder()
                               .Header()
                               .Int(0)
                               .Int(2)
                               .Object("TSeNoSuchObject", "object X: TSeNoSuchObject\nend\n")
                               .Object("TSeSkinObject", "object Panel: TSeSkinObject\n  Width = 7\nend\n")
                               .Bytes();
  TSeSkinSource source;
  LoadBasic(source, body);
  ASSERT_EQ(source.Count(), 1);
  EXPECT_EQ(source.Objects(0)->Name, "Panel");
  EXPECT_EQ(source.Objects(0)->Width(), 7);
}

// Builds each child record as a counted class name followed by counted component text.
TEST_F(SkinStoreTest, ObjectsHeaderMarksBinaryChildrenOrCountsTextOnes) {
  auto text_record = [](const std::string& name) {
    TSeMemoryStream s;
    WriteCountedString(s, "TSeSkinObject");
    WriteCountedString(s, "object " + name + ": TSeSkinObject\nend\n");
    return s.Data();
  };
  // Header 3: three text-form children.
  TSeMemoryStream three;
  // A plain header value of 3 announces three text-form records.
  three.WriteInt32(3);
  for (const char* n : {"a", "b", "c"}) {
    const std::string r = text_record(n);
    three.WriteAll(r.data(), r.size());
  }
  TSeSkinObject parent;
  ReadObjectsProperty(parent, three.Data(), 0);
  ASSERT_EQ(parent.ChildCount(), 3);
  EXPECT_EQ(parent.Child(2)->Name, "c");
  // Children read this way are owned by the object they were read into.
  EXPECT_EQ(parent.Child(0)->Owner(), &parent);
  // Header 0x000F0000: no children at all.
  TSeMemoryStream none;
  // With 0x000F0000 in the upper half and zero below, no records follow.
  none.WriteInt32(0x000F0000);
  TSeSkinObject empty;
  ReadObjectsProperty(empty, none.Data(), 0);
  EXPECT_EQ(empty.ChildCount(), 0);
  // The writer always marks binary children.
  const std::string written = WriteObjectsProperty(parent);
  // For three children the writer emits 0x000F0003, written little-endian as 03 00 0F 00.
  EXPECT_EQ(written.substr(0, 4), std::string("\x03\x00\x0F\x00", 4));
}

// Holds a label for failure output, the input bytes, and the exact what() text expected.
struct CorruptRow {
  const char* label;
  std::string bytes;
  const char* message;
};

TEST_F(SkinStoreTest, CorruptStoresFailWithTheirMessage) {
  TSeSkinSource sample;
  FillSampleSkin(sample);
  TSeMemoryStream good;
  sample.SaveToStream(good);
  std::string flipped = good.Data();
  // XORing bytes 10 to 39 with 0x5A damages the saved stream past its first bytes. The rows below
  // expect the zlib path to report it as "error".
  for (size_t i = 10; i < 40; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
  const std::vector<CorruptRow> rows = {
      {"corrupt zlib", flipped, "error"},
      {"truncated zlib", good.Data().substr(0, good.Data().size() / 2), "Skin store is truncated"},
      {"no zlib at all", "QXLZnot a zlib stream", "error"},
  };
  for (const auto& r : rows) {
    TSeSkinSource source;
    TSeViewStream in(r.bytes);
    try {
      source.LoadFromStream(in);
      ADD_FAILURE() << r.label << ": loaded";
    } catch (const ESkinError& e) {
      EXPECT_STREQ(e.what(), r.message) << r.label;
    }
  }
  // Failure cases: 60000 exceeds the side limit of 16384, and -2 is negative. A 4 x 4 bitmap needs
  // 64 pixel bytes but gets only 4. 0x7FFFFFF0 as the first header length exceeds
  // kSeMaxCountedString. The bad object text fails on its first line.
  const std::vector<CorruptRow> bodies = {
      {"huge bitmap", BodyBuilder().Header().Int(1).Str("b").Int(60000).Int(60000).Bytes(),
       "Invalid bitmap size"},
      {"negative bitmap", BodyBuilder().Header().Int(1).Str("b").Int(-2).Int(2).Bytes(),
       "Invalid bitmap size"},
      {"short pixels", BodyBuilder().Header().Int(1).Str("b").Int(4).Int(4).Int(1).Bytes(),
       "Skin store is truncated"},
      {"huge string", BodyBuilder().Int(0x7FFFFFF0).Bytes(), "Invalid string length"},
      {"negative count", BodyBuilder().Header().Int(-1).Bytes(), "Invalid count"},
      {"bad object text", BodyBuilder().Header().Int(0).Int(1).Object("TSeSkinObject", "objekt").Bytes(),
       "Invalid component text at line 1"},
  };
  for (const auto& r : bodies) {
    TSeSkinSource source;
    try {
      LoadBasic(source, r.bytes);
      ADD_FAILURE() << r.label << ": loaded";
    } catch (const ESkinError& e) {
      EXPECT_STREQ(e.what(), r.message) << r.label;
    }
  }
}

// The pixel bytes of a w x h bitmap, all zero but the last pixel, which is last.
std::string PixelBytes(int32_t w, int32_t h, uint32_t last) {
  // The size is computed in size_t. For a 0 x 0 bitmap the string is empty, and the loop guard
  // then skips the write.
  std::string bytes(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, '\0');
  for (size_t i = 0; i < 4 && !bytes.empty(); ++i) {
    // Stores the last pixel low byte first, so 0xFF123456 ends the string as 56 34 12 FF and reads
    // back as kLast.
    bytes[bytes.size() - 4 + i] = static_cast<char>((last >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// A basic body with one bitmap of w x h whose pixel bytes are given, and no objects.
std::string OneBitmapBody(int32_t w, int32_t h, std::string_view pixels) {
  // The trailing Int(0) is the object count, so the body is complete when the pixel bytes match
  // the size.
  return BodyBuilder().Header().Int(1).Str("b").Int(w).Int(h).Raw(pixels).Int(0).Bytes();
}

struct BitmapSizeRow {
  int32_t width;
  int32_t height;
  bool accepted;
};

// 4096 x 4096 = 16,777,216 pixels, which equals 16384 x 1024 and is accepted. 4097 x 4096 =
// 16,781,312 and 16384 x 1025 = 16,793,600 exceed it and are refused.
TEST_F(SkinStoreTest, BitmapSidesAndPixelCountAreAcceptedUpToTheirLimits) {
  // Sides up to 16384 and up to 16384 x 1024 pixels in all; one more of either is
  // refused before any pixel is read.
  const std::vector<BitmapSizeRow> rows = {
      {16384, 1024, true},  {1024, 16384, true}, {4096, 4096, true}, {16384, 1, true},
      {0, 0, true},         {16385, 1, false},   {1, 16385, false},  {16384, 1025, false},
      {1025, 16384, false}, {4097, 4096, false}, {-1, 1, false},     {1, -1, false},
  };
  constexpr uint32_t kLast = 0xFF123456;
  for (const BitmapSizeRow& row : rows) {
    const std::string label = std::to_string(row.width) + " x " + std::to_string(row.height);
    TSeSkinSource source;
    if (!row.accepted) {
      try {
        // Refused sizes get no pixel bytes. The expected message would become "Skin store is
        // truncated" if pixels were read before the size check.
        LoadBasic(source, OneBitmapBody(row.width, row.height, ""));
        ADD_FAILURE() << label << ": loaded";
      } catch (const ESkinError& e) {
        EXPECT_STREQ(e.what(), "Invalid bitmap size") << label;
      }
      continue;
    }
    LoadBasic(source,
              OneBitmapBody(row.width, row.height, PixelBytes(row.width, row.height, kLast)));
    ASSERT_EQ(source.Bitmaps().Count(), 1) << label;
    const TSeBitmap& bitmap = *source.Bitmaps().Bitmap(0);
    EXPECT_EQ(bitmap.Width(), row.width) << label;
    EXPECT_EQ(bitmap.Height(), row.height) << label;
    // A 0-width bitmap has no pixel to check.
    if (row.width > 0) {
      EXPECT_EQ(bitmap.Pixel(row.width - 1, row.height - 1), kLast) << label;
    }
  }
}

// 512 x 512 needs 1 MiB of pixel bytes and 2048 x 1024 needs 8 MiB. Each is cut short by 4 or by 1
// byte, with nothing after.
TEST_F(SkinStoreTest, BitmapMissingItsLastPixelIsTruncated) {
  // Small bitmaps are read into their buffer at once, large ones piece by piece first:
  // both see the end of the store.
  for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{512, 512}, {2048, 1024}}) {
    const std::string pixels = PixelBytes(w, h, 0xFF123456);
    for (size_t missing : {size_t{4}, size_t{1}}) {
      const std::string body = BodyBuilder()
                                   .Header()
                                   .Int(1)
                                   .Str("b")
                                   .Int(w)
                                   .Int(h)
                                   .Raw(std::string_view(pixels).substr(0, pixels.size() - missing))
                                   .Bytes();
      TSeSkinSource source;
      try {
        LoadBasic(source, body);
        ADD_FAILURE() << w << " x " << h << " less " << missing << " bytes: loaded";
      } catch (const ESkinError& e) {
        EXPECT_STREQ(e.what(), "Skin store is truncated") << w << " x " << h;
      }
      // A bitmap whose pixels are cut short is not added to the list.
      EXPECT_EQ(source.Bitmaps().Count(), 0);
    }
  }
}

// The trailing Int(0).Int(0) are the bitmap and object counts.
TEST_F(SkinStoreTest, CountedStringsAreAcceptedUpToTheirLimit) {
  const std::string longest(static_cast<size_t>(kSeMaxCountedString), 'n');
  TSeSkinSource source;
  LoadBasic(source,
            BodyBuilder().Str(longest).Str("v").Str("a").Str("e").Str("u").Int(0).Int(0).Bytes());
  EXPECT_EQ(source.SkinName.size(), longest.size());
  try {
    // All the claimed bytes are present, so the refusal comes from the length check and not from
    // running out of input.
    LoadBasic(source, BodyBuilder().Int(kSeMaxCountedString + 1).Raw(longest).Raw("n").Bytes());
    ADD_FAILURE() << "a string one byte over the limit loaded";
  } catch (const ESkinError& e) {
    EXPECT_STREQ(e.what(), "Invalid string length");
  }
}

// The sample skin is loaded first. The second bitmap is cut off right after its width.
TEST_F(SkinStoreTest, FailedLoadKeepsWhatWasReadBefore) {
  const std::string body = BodyBuilder()
                               .Header()
                               .Int(2)
                               .Str("first").Int(1).Int(1).Pixels({0xFF000001})
                               .Str("second").Int(3)  // cut off here
                               .Bytes();
  TSeSkinSource source;
  FillSampleSkin(source);
  EXPECT_THROW(LoadBasic(source, body), ESkinError);
  // Loading clears the existing objects first and nothing is restored on failure. The bitmap that
  // loaded fully is kept.
  EXPECT_EQ(source.Count(), 0);
  ASSERT_EQ(source.Bitmaps().Count(), 1);
  EXPECT_EQ(source.Bitmaps().Bitmap(0)->Name, "first");
}

TEST_F(SkinStoreTest, SourceLooksUpObjectsAndHidesThemWhileBusy) {
  TSeSkinSource source;
  // A fresh source already carries this default version before anything is loaded.
  EXPECT_EQ(source.SkinVersion, "3.1.3");
  FillSampleSkin(source);
  // Name lookup ignores case and searches top-level objects only.
  EXPECT_EQ(source.FindObjectByName("FORM"), source.Objects(0));
  EXPECT_EQ(source.FindObjectByName("Face"), nullptr);  // top level only
  EXPECT_EQ(source.FindObjectByKind(skForm), source.Objects(0));
  EXPECT_EQ(source.FormObject(), source.Objects(0));
  source.Objects(0)->Name = "Frame";
  // FormObject finds the form by its kind, so renaming it does not matter.
  EXPECT_EQ(source.FormObject(), source.Objects(0));  // by kind
  source.Busy = true;
  // While Busy, Objects hides every entry even though Count still reports 3.
  EXPECT_EQ(source.Objects(0), nullptr);
  EXPECT_EQ(source.Count(), 3);
  source.Busy = false;
  // An index past the end yields nullptr.
  EXPECT_EQ(source.Objects(3), nullptr);
}

// Bitmap 1 is shifted, while bitmap 0's key-colour pixel has alpha 0 and is left alone.
TEST_F(SkinStoreTest, ApplyHueShiftsByTheChangeAndSurvivesAReload) {
  TSeSkinSource source;
  FillSampleSkin(source);
  const uint32_t before = source.Bitmaps().Bitmap(1)->Pixel(3, 3);
  source.ApplyHue(20);
  EXPECT_EQ(source.LastHueDelta(), 20);
  // A second call with the same value shifts by the change from the last delta, which is zero, so
  // the pixel stays shifted by 20 once.
  source.ApplyHue(20);
  EXPECT_EQ(source.Bitmaps().Bitmap(1)->Pixel(3, 3), HueShiftPixel(before, 20));
  EXPECT_EQ(source.Bitmaps().Bitmap(0)->Pixel(0, 0), kSeKeyColor);  // alpha 0: untouched
  FillSampleSkin(source);  // reloaded: the applied hue stays, the new skin is not shifted
  // The remembered delta of 20 survives FillSampleSkin, so this call changes nothing and the
  // freshly loaded pixel stays equal to before.
  source.ApplyHue(20);
  EXPECT_EQ(source.Bitmaps().Bitmap(1)->Pixel(3, 3), before);
}

// ---- Component streams ---------------------------------------------------------------

TEST(ComponentStreamTest, TextAndBinaryFormsConvertBothWays) {
  // The test covers each value kind: small, medium and large integers; a string with a quote and a
  // CR LF; an identifier; both booleans; a full set and an empty set; binary data; and a 300-byte
  // string.
  SeStreamComponent c;
  c.class_name = "TSeSkinObject";
  c.name = "Caption";
  c.properties = {
      {"Small", SeStreamValue::Int(-5)},
      {"Medium", SeStreamValue::Int(300)},
      {"Large", SeStreamValue::Int(-70000)},
      {"Title", SeStreamValue::String("it's\r\nhere")},
      {"Align", SeStreamValue::Ident("saTop")},
      {"DrawIfOwner", SeStreamValue::Bool(true)},
      {"Off", SeStreamValue::Bool(false)},
      {"Font.Style", SeStreamValue::Set({"fsBold", "fsItalic"})},
      {"Empty", SeStreamValue::Set({})},
      {"Objects", SeStreamValue::Binary(std::string("\x00\x0F\xFF", 3) + std::string(40, 'A'))},
      {"Long", SeStreamValue::String(std::string(300, 'x'))},
  };
  const std::string binary = WriteComponentBinary(c);
  EXPECT_EQ(binary.substr(0, 4), "TPF0");
  // Integers take the smallest width: 02 FB, 03 2C 01, 04 ...
  EXPECT_NE(binary.find(std::string("\x05Small\x02\xFB", 8)), std::string::npos);
  EXPECT_NE(binary.find(std::string("\x06Medium\x03\x2C\x01", 10)), std::string::npos);
  // The literal is split after \x05 because "\x05E" would read as the single hex escape 0x5E. Here
  // the empty set is tag 0B followed by its terminating 00.
  EXPECT_NE(binary.find(std::string("\x05""Empty\x0B\x00", 8)), std::string::npos);
  // A 300-byte string takes tag 0C and a four-byte length: 2C 01 00 00 = 300.
  EXPECT_NE(binary.find(std::string("\x04Long\x0C\x2C\x01\x00\x00", 10)), std::string::npos);
  // Reading the binary form back gives a component equal to the one written.
  EXPECT_EQ(ReadComponentBinary(binary), c);
  const std::string text = ComponentBinaryToText(binary);
  EXPECT_EQ(text.substr(0, 36), "object Caption: TSeSkinObject\n  Smal");
  // A quote is doubled inside the string, and CR LF become #13#10 outside it.
  EXPECT_NE(text.find("Title = 'it''s'#13#10'here'"), std::string::npos) << text;
  EXPECT_NE(text.find("Font.Style = [fsBold, fsItalic]"), std::string::npos);
  // Converting the text back yields the same bytes, so the two forms carry the same information.
  EXPECT_EQ(ComponentTextToBinary(text), binary);
}

TEST(ComponentStreamTest, TextReaderAcceptsNestedObjectsAndHexIntegers) {
  const std::string text =
      "object Form: TSeSkinObject\n"
      "  Color = $00FF8000\n"
      "  Caption = 'a' +\n    'b'#65\n"
      "  object Inner: TSeSkinObject\n    Width = 3\n  end\n"
      "end\n";
  // "$" marks a hex integer, "+" joins string pieces across lines, and #65 adds 'A', which gives
  // "abA".
  const SeStreamComponent c = ReadComponentText(text);
  // The nested object goes into children, not into properties.
  ASSERT_EQ(c.properties.size(), 2u);
  EXPECT_EQ(c.properties[0].value.integer, 0x00FF8000);
  EXPECT_EQ(c.properties[1].value.text, "abA");
  ASSERT_EQ(c.children.size(), 1u);
  EXPECT_EQ(c.children[0].name, "Inner");
}

TEST(ComponentStreamTest, MalformedInputIsRefused) {
  // Malformed texts: empty input, a lone keyword, a missing value, braces, an integer too big for
  // 32 bits, an unterminated string, and 200 nested brackets.
  const std::vector<std::string> texts = {
      "", "object", "object A: TB\n  X = \nend", "object A: TB\n  X = {0}\nend",
      "object A: TB\n  X = 99999999999\nend", "object A: TB\n  X = 'open\nend",
      std::string(200, '[')};
  for (const auto& t : texts) EXPECT_THROW(ReadComponentText(t), ESkinError) << t;
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "object A: TB\n";
  // Forty nested objects with no "end" are refused.
  EXPECT_THROW(ReadComponentText(deep), ESkinError);
  // Adjacent literals such as "\x01" "A" keep a following hex-digit letter out of the escape. The
  // cases are bad or short signatures and values cut short.
  const std::vector<std::string> binaries = {
      "", "TPF", "XPF0\x01" "A\x01" "B\x00\x00", std::string("TPF0\x01" "A\x01" "B\x01P\x0A\xFF\xFF\xFF\x7F", 16),
      std::string("TPF0\x01" "A\x01" "B\x01P\x05", 10), std::string("TPF0\x01" "A\x01" "B", 7),
      // A component without a class name (a child one would end the child list).
      std::string("TPF0\x00\x00\x00\x00", 8),
      std::string("TPF0\x01" "A\x00\x00\xF0\x00\x00\x00\x00\x00", 14),
      // A class name of 240 bytes or more would be written back as filer flags.
      std::string("TPF0\xF1\xF0", 6) + std::string(240, 'A') + std::string(3, '\0')};
  for (const auto& b : binaries) EXPECT_THROW(ReadComponentBinary(b), ESkinError);
}

// Each top-level object passes through its component, binary and text forms. It is then rebuilt by
// class name and must give an equal component.
TEST(ComponentStreamTest, ObjectsRoundTripThroughTheirComponentForm) {
  TSeSkinSource source;
  FillSampleSkin(source);
  for (int i = 0; i < source.Count(); ++i) {
    TSeSkinObject& original = *source.Objects(i);
    const std::string text = ComponentBinaryToText(WriteComponentBinary(original.ToComponent()));
    auto copy = CreateSkinObject(original.ClassName());
    copy->LoadComponent(ReadComponentText(text));
    EXPECT_EQ(copy->ToComponent(), original.ToComponent()) << text;
  }
}

// ---- zlib adapters -------------------------------------------------------------------

// A source that records the size of every read asked of it.
class CountingStream : public TSeViewStream {
 public:
  using TSeViewStream::TSeViewStream;
  // Records the requested size before forwarding, so the log shows what the decompressor asks of
  // its source.
  size_t Read(void* buffer, size_t count) override {
    requests.push_back(count);
    return TSeViewStream::Read(buffer, count);
  }
  std::vector<size_t> requests;
};

TEST(ZlibAdapterTest, RoundTripPullsTheSourceIn8192ByteChunks) {
  std::string data;
  // 100000 bytes of patterned data, each value below 251.
  for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>((i * 7919) % 251));
  TSeMemoryStream packed;
  {
    TSeCompressionStream deflater(9, &packed);
    // Writing in two pieces checks that the compressor accepts data in separate calls.
    deflater.WriteAll(data.data(), 1000);
    deflater.WriteAll(data.data() + 1000, data.size() - 1000);
    // Seeking by zero from the current position on a compressor reports the uncompressed byte
    // count written so far.
    EXPECT_EQ(deflater.Seek(0, TSeSeekOrigin::kCurrent), static_cast<int64_t>(data.size()));
  }  // finished by the destructor
  // The compressor's output must open with the zlib header byte 0x78.
  EXPECT_EQ(static_cast<unsigned char>(packed.Data()[0]), 0x78);
  CountingStream source(packed.Data());
  TSeDecompressionStream inflater(&source);
  std::string out(data.size() + 10, '\0');
  // The first 3-byte read still pulls a full 8192-byte chunk. The larger second request receives
  // only the 100000 bytes that exist.
  size_t got = inflater.Read(out.data(), 3);
  got += inflater.Read(out.data() + 3, out.size() - 3);
  EXPECT_EQ(got, data.size());
  out.resize(got);
  EXPECT_EQ(out, data);
  ASSERT_FALSE(source.requests.empty());
  // Every pull from the source is exactly 8192 bytes, whatever the caller asked for.
  for (size_t r : source.requests) EXPECT_EQ(r, 8192u);
  // A read after the end returns 0 rather than throwing.
  EXPECT_EQ(inflater.Read(out.data(), 1), 0u);  // the stream has ended
}

TEST(ZlibAdapterTest, UnsupportedOperationsFail) {
  TSeMemoryStream sink;
  TSeCompressionStream deflater(1, &sink);
  TSeViewStream empty("");
  TSeDecompressionStream inflater(&empty);
  char byte = 0;
  // Each of these operations must throw "Invalid stream operation": reading or seeking a
  // compressor, writing a decompressor, seeking a decompressor back to the start, and seeking it
  // 10 bytes past the end of its empty source.
  const std::vector<std::pair<const char*, std::function<void()>>> rows = {
      {"read a compressor", [&] { deflater.Read(&byte, 1); }},
      {"seek a compressor", [&] { deflater.Seek(5, TSeSeekOrigin::kBeginning); }},
      {"write a decompressor", [&] { inflater.Write(&byte, 1); }},
      {"seek a decompressor back", [&] { inflater.Seek(0, TSeSeekOrigin::kBeginning); }},
      {"seek a decompressor past its end", [&] { inflater.Seek(10, TSeSeekOrigin::kCurrent); }},
  };
  for (const auto& [label, op] : rows) {
    try {
      op();
      ADD_FAILURE() << label;
    } catch (const ESkinError& e) {
      EXPECT_STREQ(e.what(), "Invalid stream operation") << label;
    }
  }
}

}  // namespace
