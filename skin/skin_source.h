#pragma once

// The in-memory skin (TSeSkinSource: header strings, bitmaps, top-level objects) and
// the codecs that read and write it: four file kinds sharing one body layout in a
// basic and a packed variant.
//
// Every reader takes untrusted bytes: sizes are checked and capped, allocation follows
// the data actually read, and a malformed store throws ESkinError; the source then
// keeps what was read before the failure. Threads: the user-interface thread only.

#include <memory>
#include <string>
#include <vector>

#include "skin/skin_bitmap.h"
#include "skin/skin_object.h"
#include "skin/skin_stream.h"

class TSeSkinSource;

// Bitmaps larger than this (either side, or in pixels) are refused as corrupt.
constexpr int kSeMaxBitmapSide = 16384;
constexpr int64_t kSeMaxBitmapPixels = 16 * 1024 * 1024;

// Base of the codecs. A codec reads into or writes from the source it points at and
// does nothing without one. The source must outlive the codec.
class TSeSkinFilter {
 public:
  explicit TSeSkinFilter(TSeSkinSource* source) : Source(source) {}
  virtual ~TSeSkinFilter() = default;

  TSeSkinSource* Source;

  // The body alone (basic variant unless a codec says otherwise).
  virtual void ReadBody(TSeStream& stream);
  virtual void WriteBody(TSeStream& stream);
  // The file-level form: framing and body.
  virtual void LoadFromStream(TSeStream& stream) { ReadBody(stream); }
  virtual void SaveToStream(TSeStream& stream) { WriteBody(stream); }
};

class TSeSkinFilterUncompressed : public TSeSkinFilter {
 public:
  using TSeSkinFilter::TSeSkinFilter;
  static const char* Extension() { return "uskn"; }
  static const char* Description() { return "Uncompressed Skin"; }
};

// "QXLZ", then a zlib stream of the body (written at level 1).
class TSeSkinFilterCompressed : public TSeSkinFilter {
 public:
  using TSeSkinFilter::TSeSkinFilter;
  static const char* Extension() { return "qxkn"; }
  static const char* Description() { return "Compressed Skin"; }
  void LoadFromStream(TSeStream& stream) override;
  void SaveToStream(TSeStream& stream) override;

 protected:
  virtual int Level() const { return 1; }
};

class TSeSkinFilterUltraCompressed : public TSeSkinFilterCompressed {
 public:
  using TSeSkinFilterCompressed::TSeSkinFilterCompressed;
  static const char* Extension() { return "xskn"; }
  static const char* Description() { return "Ultra Compressed Skin"; }

 protected:
  int Level() const override { return 9; }
};

// As the ultra codec, with the packed body: bitmaps as BMP files, objects in binary form.
class TSeSkinFilterMaxCompression : public TSeSkinFilterUltraCompressed {
 public:
  using TSeSkinFilterUltraCompressed::TSeSkinFilterUltraCompressed;
  static const char* Extension() { return "mskn"; }
  static const char* Description() { return "Maximum Compressed"; }
  void ReadBody(TSeStream& stream) override;
  void WriteBody(TSeStream& stream) override;
};

// A registered codec class.
struct SeSkinFilterClass {
  std::string class_name;
  std::string extension;
  std::string description;
  std::unique_ptr<TSeSkinFilter> (*create)(TSeSkinSource* source);
};
// In registration order: Uncompressed, Compressed, UltraCompressed, MaxCompression.
const std::vector<SeSkinFilterClass>& SkinFilterClasses();
// The codec whose "." + extension equals the path's extension ignoring case; null
// when none does.
const SeSkinFilterClass* FilterForPath(const std::string& path);

// A 16-bits-per-pixel BMP file of the bitmap's pixels (5-5-5, no transparency).
std::string EncodeBmp16(const TSeBitmap& bitmap);

class TSeSkinSource {
 public:
  TSeSkinSource();
  ~TSeSkinSource();
  TSeSkinSource(const TSeSkinSource&) = delete;
  TSeSkinSource& operator=(const TSeSkinSource&) = delete;

  std::string SkinName;
  std::string SkinVersion;
  std::string Author;
  std::string AuthorEMail;
  std::string AuthorURL;

  // Set by the engine while the skin is replaced: indexed access then yields nothing.
  bool Busy = false;

  TSeBitmapList& Bitmaps() { return bitmaps_; }
  const TSeBitmapList& Bitmaps() const { return bitmaps_; }
  int Count() const { return static_cast<int>(objects_.size()); }
  // Null out of range or while busy.
  TSeSkinObject* Objects(int index) const;
  // Appends a top-level object: gives it the bitmap list (it keeps its own bindings).
  TSeSkinObject* AddObject(std::unique_ptr<TSeSkinObject> object);

  // Frees every bitmap and object. The applied hue stays.
  void Clear();
  // Top-level objects only: first name equal ignoring case / first of that kind.
  TSeSkinObject* FindObjectByName(const std::string& name) const;
  TSeSkinObject* FindObjectByKind(TSeKind kind) const;
  // "Form", else the first of kind skForm.
  TSeSkinObject* FormObject() const;

  // The default codec (TSeSkinFilterCompressed) on a stream.
  void LoadFromStream(TSeStream& stream);
  void SaveToStream(TSeStream& stream);
  // Loads the file at path (also relative to the executable's folder) with the codec
  // of its extension. False, with the source untouched, when no file exists or no codec
  // matches. Read errors throw ESkinError (the source is then cleared and partly filled).
  bool LoadFromFile(const std::string& path);
  // Saves with the codec of the extension, or the default codec. Throws ESkinError.
  void SaveToFile(const std::string& path);

  // Hue shift of the whole skin to value (see the engine's DeltaHue).
  void ApplyHue(int value);
  int AppliedHue() const { return hue_; }
  int LastHueDelta() const { return last_delta_; }

 private:
  TSeBitmapList bitmaps_;
  std::vector<std::unique_ptr<TSeSkinObject>> objects_;
  int hue_ = 0;
  int last_delta_ = 0;
};
