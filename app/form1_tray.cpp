// The main window's tray commands.

#include "app/form1.h"
#include "app/form2.h"
#include "app/tray_icon.h"

// Restores the main window, stops the icon cycling a visit starts, and hides any counter window.
void TForm1::TrayIcon1DblClick() {
  TrayIcon1->RestoreFromTray();
  TrayIcon1->SetCycleIcons(false);
  if (form2_) form2_->hide();
}

void TForm1::N1Click() { TrayIcon1->RestoreFromTray(); }

void TForm1::SeSkinButton3Click() { TrayIcon1->HideToTray(); }
