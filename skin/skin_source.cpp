/*
 * Reads and writes skin stores and holds the in-memory skin. The body is five header strings, then
 * a counted list of bitmaps, then a counted list of object records. The basic variant stores raw
 * 4-byte pixels and text-form objects. The packed variant stores each bitmap as BMP file bytes and
 * objects in binary form. The compressed codecs write a four-byte tag and then a compressed body.
 * File loading chooses the codec from the file extension. The source owns the bitmaps and the
 * objects, and each object gets a pointer to the bitmap list when it is added.
 */
#include "skin/skin_source.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cstring>

namespace {

constexpr char kMagic[] = "QXLZ";
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr int kDefaultCharset = 1;
// Bitmaps up to this many pixel bytes are read straight into their buffer; larger ones
// only once their bytes are there.
constexpr size_t kDirectPixelBytes = 1024 * 1024;

// Sides must lie in 0..16384 and the area must be at most 16M pixels. 4096×4096 = 16,777,216
// passes; 4097×4096 is refused. Zero sides pass.
void CheckBitmapSize(int32_t w, int32_t h) {
  if (w < 0 || h < 0 || w > kSeMaxBitmapSide || h > kSeMaxBitmapSide ||
      static_cast<int64_t>(w) * h > kSeMaxBitmapPixels) {
    throw ESkinError("Invalid bitmap size");
  }
}

// The field order must match `WriteHeader` exactly.
void ReadHeader(TSeStream& stream, TSeSkinSource& source) {
  source.SkinName = ReadCountedString(stream);
  source.SkinVersion = ReadCountedString(stream);
  source.Author = ReadCountedString(stream);
  source.AuthorEMail = ReadCountedString(stream);
  source.AuthorURL = ReadCountedString(stream);
}

void WriteHeader(TSeStream& stream, const TSeSkinSource& source) {
  WriteCountedString(stream, source.SkinName);
  WriteCountedString(stream, source.SkinVersion);
  WriteCountedString(stream, source.Author);
  WriteCountedString(stream, source.AuthorEMail);
  WriteCountedString(stream, source.AuthorURL);
}

// A negative count throws; zero yields an empty list.
int32_t ReadCount(TSeStream& stream) {
  const int32_t n = stream.ReadInt32();
  if (n < 0) throw ESkinError("Invalid count");
  return n;
}

// Reads the object records; each object gets the font character set, the bitmap list
// and its link resolution.
void ReadObjects(TSeStream& stream, TSeSkinSource& source, bool binary) {
  const int32_t m = ReadCount(stream);
  for (int32_t i = 0; i < m; ++i) {
    auto object = ReadObjectRecord(stream, binary);
    // The record is still consumed from the stream, so later records stay aligned.
    if (!object) continue;  // a class this version does not know
    object->SetCharset(kDefaultCharset);
    TSeSkinObject* added = source.AddObject(std::move(object));
    // Runs after `AddObject`, so the object already has the bitmap list.
    added->AfterLoad();
  }
}

void WriteObjects(TSeStream& stream, TSeSkinSource& source, bool binary) {
  stream.WriteInt32(source.Count());
  for (int i = 0; i < source.Count(); ++i) WriteObjectRecord(stream, *source.Objects(i), binary);
}

// Without an application object, this falls back to the folder of `/proc/self/exe`: `section`
// drops the last path component.
std::string ExecutableFolder() {
  if (QCoreApplication::instance() != nullptr) {
    return QCoreApplication::applicationDirPath().toStdString();
  }
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2).toStdString();
}

template <class T>
std::unique_ptr<TSeSkinFilter> MakeFilter(TSeSkinSource* source) {
  return std::make_unique<T>(source);
}

template <class T>
SeSkinFilterClass FilterClass(const char* name) {
  return {name, T::Extension(), T::Description(), &MakeFilter<T>};
}

// Little-endian, low byte first: v 54 with 4 bytes gives 0x36 0 0 0.
void PutLe(std::string* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// ---- Codecs ---------------------------------------------------------------------------

void TSeSkinFilter::ReadBody(TSeStream& stream) {
  if (Source == nullptr) return;
  TSeSkinSource& source = *Source;
  // Cleared before reading, so after a throw the source holds only the entries read so far.
  source.Clear();
  ReadHeader(stream, source);
  const int32_t n = ReadCount(stream);
  for (int32_t i = 0; i < n; ++i) {
    auto bitmap = std::make_unique<TSeBitmap>();
    bitmap->Name = ReadCountedString(stream);
    const int32_t w = stream.ReadInt32();
    const int32_t h = stream.ReadInt32();
    CheckBitmapSize(w, h);
    // A bitmap with a zero side reads no pixels but is still added, so the list ends with exactly
    // n bitmaps.
    if (w > 0 && h > 0) {
      // 4 bytes per pixel: at most 64 MiB under the caps. 512×512 is exactly the 1 MiB direct-read
      // limit.
      const size_t bytes = static_cast<size_t>(w) * h * 4;
      if (bytes <= kDirectPixelBytes) {
        // Small enough to read straight into the buffer.
        bitmap->SetSize(w, h);
        stream.ReadExact(bitmap->Pixels(), bytes);
      } else {
        // Pixels first, then the buffer: a lying header cannot reserve much memory.
        const std::string pixels = ReadBlock(stream, bytes);
        bitmap->SetSize(w, h);
        std::memcpy(bitmap->Pixels(), pixels.data(), pixels.size());
      }
      bitmap->ReplaceColor(kMagenta);
    }
    source.Bitmaps().Add(std::move(bitmap));
  }
  ReadObjects(stream, source, false);
}

void TSeSkinFilter::WriteBody(TSeStream& stream) {
  if (Source == nullptr) return;
  TSeSkinSource& source = *Source;
  WriteHeader(stream, source);
  stream.WriteInt32(source.Bitmaps().Count());
  for (int i = 0; i < source.Bitmaps().Count(); ++i) {
    const TSeBitmap& b = *source.Bitmaps().Bitmap(i);
    WriteCountedString(stream, b.Name);
    stream.WriteInt32(b.Width());
    stream.WriteInt32(b.Height());
    if (b.Pixels() != nullptr) {
      for (int y = 0; y < b.Height(); ++y) {
        // Exactly width×4 bytes per row, matching the reader's w×h×4 total.
        stream.WriteAll(b.Image().constScanLine(y), static_cast<size_t>(b.Width()) * 4);
      }
    }
  }
  WriteObjects(stream, source, false);
}

void TSeSkinFilterCompressed::LoadFromStream(TSeStream& stream) {
  if (Source == nullptr) return;
  char magic[4];
  stream.ReadExact(magic, 4);  // not checked: any four bytes are accepted
  // Decompression continues from the same stream just after the four tag bytes.
  TSeDecompressionStream inflater(&stream);
  ReadBody(inflater);
}

void TSeSkinFilterCompressed::SaveToStream(TSeStream& stream) {
  if (Source == nullptr) return;
  stream.WriteAll(kMagic, 4);
  TSeCompressionStream deflater(Level(), &stream);
  WriteBody(deflater);
  // Flushes the remaining compressed data; it must follow `WriteBody` while the file is still
  // open.
  deflater.Finish();
}

void TSeSkinFilterMaxCompression::ReadBody(TSeStream& stream) {
  if (Source == nullptr) return;
  TSeSkinSource& source = *Source;
  source.Clear();
  ReadHeader(stream, source);
  const int32_t n = ReadCount(stream);
  for (int32_t i = 0; i < n; ++i) {
    const std::string name = ReadCountedString(stream);
    const std::string bmp = ReadCountedString(stream);
    // `fromRawData` does not copy, so `bmp` must outlive the buffer and the reader; it does,
    // within this iteration.
    QByteArray data = QByteArray::fromRawData(bmp.data(), static_cast<qsizetype>(bmp.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    // Reads only the header, so the size is checked before decoding allocates pixels.
    const QSize size = reader.size();
    if (!size.isValid()) throw ESkinError("Invalid bitmap");
    CheckBitmapSize(size.width(), size.height());
    const QImage image = reader.read();
    if (image.isNull()) throw ESkinError("Invalid bitmap");
    auto bitmap = std::make_unique<TSeBitmap>();
    bitmap->Assign(image);
    bitmap->ReplaceColor(kSeKeyColor);
    bitmap->Name = name;
    source.Bitmaps().Add(std::move(bitmap));
  }
  ReadObjects(stream, source, true);
}

void TSeSkinFilterMaxCompression::WriteBody(TSeStream& stream) {
  if (Source == nullptr) return;
  TSeSkinSource& source = *Source;
  WriteHeader(stream, source);
  stream.WriteInt32(source.Bitmaps().Count());
  for (int i = 0; i < source.Bitmaps().Count(); ++i) {
    const TSeBitmap& b = *source.Bitmaps().Bitmap(i);
    WriteCountedString(stream, b.Name);
    // The 16-bit encoding keeps only the top five bits of each channel.
    WriteCountedString(stream, EncodeBmp16(b));
  }
  WriteObjects(stream, source, true);
}

std::string EncodeBmp16(const TSeBitmap& bitmap) {
  // An empty bitmap is written as 1×1.
  const int w = std::max(bitmap.Width(), 1);
  const int h = std::max(bitmap.Height(), 1);
  // Rows are padded to 4 bytes: width 3 gives 6 bytes and a stride of 8.
  const uint32_t stride = (static_cast<uint32_t>(w) * 2 + 3) & ~3u;
  const uint32_t image_size = stride * static_cast<uint32_t>(h);
  std::string out;
  out.reserve(54 + image_size);
  // File header.
  out.append("BM");
  // File size is the 54 header bytes plus the image bytes.
  PutLe(&out, 54 + image_size, 4);
  PutLe(&out, 0, 4);
  PutLe(&out, 54, 4);
  // Info header: 16 bits, no compression (5-5-5), rows bottom-up.
  PutLe(&out, 40, 4);
  PutLe(&out, static_cast<uint32_t>(w), 4);
  PutLe(&out, static_cast<uint32_t>(h), 4);
  PutLe(&out, 1, 2);
  PutLe(&out, 16, 2);
  PutLe(&out, 0, 4);
  PutLe(&out, image_size, 4);
  PutLe(&out, 2835, 4);
  PutLe(&out, 2835, 4);
  PutLe(&out, 0, 4);
  PutLe(&out, 0, 4);
  // Rows go bottom-up to match the positive height in the header.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = bitmap.Pixel(x, y);
      if ((p & 0x00FFFFFF) == (kSeKeyColor & 0x00FFFFFF)) {
        // 0x7F truncated to five bits reads back as 0x78, outside the key tolerance;
        // 16 reads back as 0x80 or 0x84 (by the reader's expansion), inside it.
        PutLe(&out, (16u << 10) | 16u, 2);
        continue;
      }
      // Pixel 0x00FF8040 gives r 31, g 16, b 8, and so the word (31<<10)|(16<<5)|8 = 32264.
      const uint32_t r = (p >> 19) & 0x1F;
      const uint32_t g = (p >> 11) & 0x1F;
      const uint32_t b = (p >> 3) & 0x1F;
      PutLe(&out, (r << 10) | (g << 5) | b, 2);
    }
    for (uint32_t pad = static_cast<uint32_t>(w) * 2; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

const std::vector<SeSkinFilterClass>& SkinFilterClasses() {
  // Built once. Index 1, the compressed codec, is the default that `SaveToFile` takes.
  static const std::vector<SeSkinFilterClass> classes = {
      FilterClass<TSeSkinFilterUncompressed>("TSeSkinFilterUncompressed"),
      FilterClass<TSeSkinFilterCompressed>("TSeSkinFilterCompressed"),
      FilterClass<TSeSkinFilterUltraCompressed>("TSeSkinFilterUltraCompressed"),
      FilterClass<TSeSkinFilterMaxCompression>("TSeSkinFilterMaxCompression"),
  };
  return classes;
}

const SeSkinFilterClass* FilterForPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash is not an extension: "dir.v2/skin" matches nothing. "a/b.QXKN"
  // matches the compressed codec.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  const std::string ext = path.substr(dot);
  for (const auto& c : SkinFilterClasses()) {
    if (SameTextIgnoringCase(ext, "." + c.extension)) return &c;
  }
  return nullptr;
}

// ---- TSeSkinSource --------------------------------------------------------------------

TSeSkinSource::TSeSkinSource()
    : SkinName("(unnamed)"),
      SkinVersion("3.1.3"),
      Author("(unknown)"),
      AuthorEMail("(none)"),
      AuthorURL("(none)") {}

TSeSkinSource::~TSeSkinSource() {
  // Objects hold links into the bitmaps: free them first.
  objects_.clear();
}

TSeSkinObject* TSeSkinSource::Objects(int index) const {
  // While `Busy`, every index yields null.
  if (Busy || index < 0 || index >= Count()) return nullptr;
  return objects_[static_cast<size_t>(index)].get();
}

TSeSkinObject* TSeSkinSource::AddObject(std::unique_ptr<TSeSkinObject> object) {
  // A null object is not added and null is returned.
  if (!object) return nullptr;
  object->SetBitmapList(&bitmaps_);
  objects_.push_back(std::move(object));
  return objects_.back().get();
}

void TSeSkinSource::Clear() {
  objects_.clear();
  bitmaps_.Clear();
}

TSeSkinObject* TSeSkinSource::FindObjectByName(const std::string& name) const {
  for (const auto& o : objects_) {
    if (SameTextIgnoringCase(o->Name, name)) return o.get();
  }
  return nullptr;
}

TSeSkinObject* TSeSkinSource::FindObjectByKind(TSeKind kind) const {
  for (const auto& o : objects_) {
    if (o->Kind == kind) return o.get();
  }
  return nullptr;
}

TSeSkinObject* TSeSkinSource::FormObject() const {
  // A "Form" name match is preferred over the first `skForm` object.
  if (auto* form = FindObjectByName("Form")) return form;
  return FindObjectByKind(skForm);
}

void TSeSkinSource::LoadFromStream(TSeStream& stream) {
  // A temporary codec lives only for this call.
  TSeSkinFilterCompressed(this).LoadFromStream(stream);
}

void TSeSkinSource::SaveToStream(TSeStream& stream) {
  TSeSkinFilterCompressed(this).SaveToStream(stream);
}

bool TSeSkinSource::LoadFromFile(const std::string& path) {
  std::string found = path;
  if (!QFileInfo(QString::fromStdString(found)).isFile()) {
    // A path whose second character is ':' is not retried against the executable's folder.
    if (path.size() >= 2 && path[1] == ':') return false;
    found = ExecutableFolder() + "/" + path;
    if (!QFileInfo(QString::fromStdString(found)).isFile()) return false;
  }
  const SeSkinFilterClass* codec = FilterForPath(found);
  if (codec == nullptr) return false;
  TSeFileStream file(found, TSeFileStream::Mode::kRead);
  // The codec is destroyed at the end of this statement. Read errors propagate after the source
  // was cleared.
  codec->create(this)->LoadFromStream(file);
  return true;
}

void TSeSkinSource::SaveToFile(const std::string& path) {
  const SeSkinFilterClass* codec = FilterForPath(path);
  // An unmatched extension saves compressed under the path as given.
  if (codec == nullptr) codec = &SkinFilterClasses()[1];  // the default codec
  TSeFileStream file(path, TSeFileStream::Mode::kCreate);
  codec->create(this)->SaveToStream(file);
}

void TSeSkinSource::ApplyHue(int value) {
  // An equal value changes nothing, including `last_delta_`.
  if (value == hue_) return;
  // Going from 10 to 25 shifts every bitmap and object by 15; going on to 5 shifts them by -20.
  const int delta = value - hue_;
  hue_ = value;
  last_delta_ = delta;
  for (int i = 0; i < bitmaps_.Count(); ++i) bitmaps_.Bitmap(i)->ShiftHue(delta);
  for (auto& o : objects_) o->ShiftHue(delta);
}
