#pragma once

// TSeSkinEngine: the non-visual component that holds the current skin (its own
// TSeSkinSource), loads it from its stored SkinStream value or from a skin file,
// recolours it by DeltaHue, and tells every form and control of the application when
// the skin is about to change (kSeSkinChanging) and when it has changed
// (kSeSkinChanged).
//
// Ownership: the engine owns its source; skinned controls refer to the engine through
// a QPointer and drop their copies when it goes. Threads: the user-interface thread.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "skin/skin_source.h"

class TSeSkinEngine : public QObject {
 public:
  // owner: the window the engine is placed on (may be null).
  explicit TSeSkinEngine(QObject* owner = nullptr);
  ~TSeSkinEngine() override;

  // Hue offset of the whole skin in 255ths of the colour circle.
  int DeltaHue() const { return delta_hue_; }
  void SetDeltaHue(int value);

  // Setting loads the file (also relative to the executable's folder) and announces the
  // change; a missing file or unknown extension leaves the engine without a skin.
  // Store errors propagate (ESkinError) after the change has been announced.
  const std::string& SkinFile() const { return skin_file_; }
  void SetSkinFile(const std::string& path);

  // Display only at run time: always "(none)"; writing is ignored.
  std::string SkinStore() const { return "(none)"; }
  void SetSkinStore(const std::string&) {}

  // Stored and reported; the stored skin is always written with the default codec.
  bool SkinStoreCompression = false;

  std::string Version() const { return "3.1.3"; }
  void SetVersion(const std::string&) {}

  std::function<void(QObject* sender)> OnBeforeChange;
  std::function<void(QObject* sender)> OnAfterChange;

  TSeSkinSource* SkinSource() const { return source_.get(); }
  // True while a hue change runs.
  bool Busy() const { return busy_; }

  // The SkinStream value: presence byte (0 none, 2 a skin follows), then "QXLZ" and the
  // zlib stream of the basic body. Reading a 0 byte keeps the current skin; reading a
  // skin clears SkinFile and announces nothing. Read errors throw ESkinError.
  void ReadSkinStream(std::string_view bytes);
  std::string WriteSkinStream() const;

  // After the window description has been read: fires OnAfterChange when a skin is there.
  void Loaded();

  // OnBeforeChange, then kSeSkinChanging to every form and control.
  void BroadcastBeforeChange();
  // kSeSkinChanged to every form and control, then OnAfterChange.
  void BroadcastAfterChange();

 private:
  void Broadcast(int message);

  std::unique_ptr<TSeSkinSource> source_;
  int delta_hue_ = 0;
  std::string skin_file_;
  bool busy_ = false;
};
