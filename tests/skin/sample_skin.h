#pragma once

// A small skin built in code for the store and engine tests: two bitmaps and a few
// objects with children, links and non-default properties.

#include <memory>
#include <string>

#include "skin/skin_source.h"

namespace skin_test {

inline std::unique_ptr<TSeBitmap> MakeBitmap(const std::string& name, int w, int h, uint32_t seed) {
  auto b = std::make_unique<TSeBitmap>();
  b->Name = name;
  b->SetSize(w, h);
  for (int i = 0; i < w * h; ++i) {
    b->Pixels()[i] = 0xFF000000u | ((seed * 2654435761u + static_cast<uint32_t>(i) * 40503u) & 0xFFFFFF);
  }
  return b;
}

// Fills source with: bitmaps "sample_face" (20 x 8, key pixel at 0) and "sample_mark"
// (14 x 14); objects "Form" (TSeSkinObject with a caption and a client), "Button"
// (TSeSkinObject holding "Face" TSeButtonObject and "Text" TSeTextObject) and
// "Splitter" (TSeBitmapObject).
inline void FillSampleSkin(TSeSkinSource& source) {
  source.Clear();
  source.SkinName = "sample";
  source.SkinVersion = "1.0";
  source.Author = "tests";
  source.AuthorEMail = "tests@example.invalid";
  source.AuthorURL = "";
  auto face = MakeBitmap("sample_face", 20, 8, 1);
  face->Pixels()[0] = kSeKeyColor;
  source.Bitmaps().Add(std::move(face));
  source.Bitmaps().Add(MakeBitmap("sample_mark", 14, 14, 2));

  auto form = std::make_unique<TSeSkinObject>();
  form->Name = "Form";
  form->Kind = skForm;
  form->SetBounds({0, 0, 300, 250});
  auto caption = std::make_unique<TSeActiveBitmap>();
  caption->Name = "Caption";
  caption->Align = saTop;
  caption->Kind = skTitle;
  caption->SetBounds({0, 0, 300, 30});
  caption->Bitmap = {"sample_face", 0, 0, 20, 4, nullptr};
  caption->ActiveBitmap = {"sample_face", 0, 4, 20, 8, nullptr};
  caption->Font.Name = "Noto Sans";
  caption->Font.Style = kFontBold;
  caption->TextEffect = teShadow;
  auto close = std::make_unique<TSeSystemButton>();
  close->Name = "CloseButton";
  close->Align = saTopRight;
  close->Action = sbaClose;
  close->SetBounds({270, 5, 290, 25});
  caption->AddChild(std::move(close));
  form->AddChild(std::move(caption));
  auto client = std::make_unique<TSeSkinObject>();
  client->Name = "Client";
  client->Align = saClient;
  client->Kind = skClient;
  client->Color = clBtnFace;
  form->AddChild(std::move(client));
  source.AddObject(std::move(form));

  auto button = std::make_unique<TSeSkinObject>();
  button->Name = "Button";
  button->SetBounds({0, 0, 75, 25});
  auto face_obj = std::make_unique<TSeButtonObject>();
  face_obj->Name = "Face";
  face_obj->Align = saClient;
  face_obj->Bitmap = {"sample_face", 0, 0, 10, 8, nullptr};
  face_obj->BitmapPressed = {"sample_face", 10, 0, 20, 8, nullptr};
  face_obj->MarginLeft = face_obj->MarginRight = 3;
  face_obj->TileStyle = tsStretch;
  button->AddChild(std::move(face_obj));
  auto text = std::make_unique<TSeTextObject>();
  text->Name = "Text";
  text->Text = "ignored";
  text->FontHot.Color = 0x00336699;
  text->Font.Height = -12;
  button->AddChild(std::move(text));
  source.AddObject(std::move(button));

  auto splitter = std::make_unique<TSeBitmapObject>();
  splitter->Name = "Splitter";
  splitter->Bitmap = {"sample_mark", 0, 0, 14, 14, nullptr};
  splitter->SetBounds({0, 0, 14, 14});
  source.AddObject(std::move(splitter));
  for (int i = 0; i < source.Count(); ++i) source.Objects(i)->AfterLoad();
}

// The stream form of every top-level object, for comparing two skins.
inline std::string ObjectsText(const TSeSkinSource& source) {
  std::string text;
  for (int i = 0; i < source.Count(); ++i) {
    text += WriteComponentText(source.Objects(i)->ToComponent());
  }
  return text;
}

}  // namespace skin_test
