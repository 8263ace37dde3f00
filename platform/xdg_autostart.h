#pragma once

// The Run keys of the registry as freedesktop autostart folders. A value NAME of a
// Run key is the file NAME.desktop in the hive's autostart folder, an application
// entry whose Exec line runs the value's data (one program path, quoted).
// Pure text helpers plus the folder look-up; any thread.

#include <string>

#include "platform/services.h"

namespace platform {

// The Run key's path, lower case, without the leading backslash.
inline constexpr char kRunKeyPath[] = "software\\microsoft\\windows\\currentversion\\run";

// The autostart folder of a hive, from the environment at the time of the call:
// kLocalMachine = first entry of $XDG_CONFIG_DIRS (default /etc/xdg) + "/autostart";
// kCurrentUser = $XDG_CONFIG_HOME (default $HOME/.config) + "/autostart".
std::string AutostartFolder(RegistryHive hive);

// True when path names the Run key (leading backslash optional, any case).
bool IsRunKeyPath(const std::string& path);

// True when name can be a value of the Run key: not empty, no '/', no NUL, not "." or "..".
bool IsValidRunValueName(const std::string& name);

// One program path as an argument of an Exec line: double-quoted with the
// characters that quoting reserves escaped, and '%' doubled.
std::string QuoteExecArgument(const std::string& data);

// The complete text of NAME.desktop for a value named name holding data.
std::string DesktopEntryText(const std::string& name, const std::string& data);

// The data of a value back from the text of its desktop entry: the Exec line
// unescaped and, when quoted, its first argument unquoted. False without an Exec line.
bool DataFromDesktopEntry(const std::string& text, std::string* data);

}  // namespace platform
