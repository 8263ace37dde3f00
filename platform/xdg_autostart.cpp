/*
 * Run-key values are stored as desktop-entry files. The folder for each hive is taken from the XDG
 * environment variables, with a fallback to the home folder. A value is written by quoting it as
 * one Exec argument and then escaping it as a desktop-entry string. It is read back in the reverse
 * order: unescape, strip the quotes and their backslashes, then undouble percent signs. Key paths
 * and value names are checked before any file is touched.
 */
#include "platform/xdg_autostart.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace platform {
namespace {

constexpr char kDefaultConfigDirs[] = "/etc/xdg";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// HOME wins when set; otherwise the password database is asked. When that lookup fails, or its
// entry does not fit in the 16384-byte buffer, the result is "/".
std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

// Escapes of a desktop-entry string value: backslash, control characters, and a
// leading space (which readers would otherwise strip).
std::string EscapeValue(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        // Only a leading space is escaped, so " a b" becomes "\sa b".
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string UnescapeValue(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash with nothing after it is kept literally.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        // An unknown escape keeps both characters, so "\x" stays "\x".
        out += '\\';
        out += text[i];
    }
  }
  return out;
}

// Each "%%" pair becomes one "%", and a lone "%" is kept: "50%%" gives "50%", and "%%%" gives
// "%%".
std::string UndoubledPercent(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace

std::string AutostartFolder(RegistryHive hive) {
  // Local machine uses the first absolute entry of XDG_CONFIG_DIRS, or /etc/xdg. For example,
  // "rel:/opt/xdg:/etc/xdg" gives "/opt/xdg/autostart". The current user uses XDG_CONFIG_HOME when
  // it is absolute, and HOME/.config otherwise.
  if (hive == RegistryHive::kLocalMachine) {
    std::string first;
    std::stringstream dirs(Env("XDG_CONFIG_DIRS"));
    std::string entry;
    // Relative entries are invalid and skipped, as readers of the variable do.
    while (std::getline(dirs, entry, ':')) {
      if (!entry.empty() && entry[0] == '/') {
        first = entry;
        break;
      }
    }
    return (first.empty() ? std::string(kDefaultConfigDirs) : first) + "/autostart";
  }
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = HomeFolder() + "/.config";
  return config + "/autostart";
}

// Only the leading and trailing backslashes are dropped and ASCII letters lowered. Inner
// separators must match kRunKeyPath exactly, so a doubled inner backslash does not match.
bool IsRunKeyPath(const std::string& path) {
  size_t start = 0;
  while (start < path.size() && path[start] == '\\') ++start;
  size_t end = path.size();
  while (end > start && path[end - 1] == '\\') --end;
  std::string lower;
  for (size_t i = start; i < end; ++i) {
    const char c = path[i];
    lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lower == kRunKeyPath;
}

bool IsValidRunValueName(const std::string& name) {
  // The name becomes a file name in the folder. An empty name, "." or "..", a slash or a NUL is
  // refused.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Example: the data say "hi" 5% becomes "say \"hi\" 5%%".
std::string QuoteExecArgument(const std::string& data) {
  std::string out = "\"";
  for (const char c : data) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
    if (c == '%') out += '%';  // a single % would start a field code
  }
  return out + "\"";
}

// Escaping runs after quoting, so quoting's backslashes are doubled. The data a"b is quoted as
// "a\"b" and written as "a\\"b".
std::string DesktopEntryText(const std::string& name, const std::string& data) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         EscapeValue(name) +
         "\n"
         "Exec=" +
         EscapeValue(QuoteExecArgument(data)) +
         "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool DataFromDesktopEntry(const std::string& text, std::string* data) {
  std::stringstream lines(text);
  std::string line;
  bool in_main_group = false;
  // The first Exec key inside the [Desktop Entry] group gives the value. Exec lines in other
  // groups are passed over.
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group || line.rfind("Exec", 0) != 0) continue;
    // 4 is the length of "Exec". Spaces are allowed on both sides of "=".
    size_t at = 4;
    while (at < line.size() && line[at] == ' ') ++at;
    if (at == line.size() || line[at] != '=') continue;  // another key, e.g. ExecFoo
    ++at;
    while (at < line.size() && line[at] == ' ') ++at;
    const std::string exec = UnescapeValue(line.substr(at));
    // A value without a leading quote is taken whole, with only its percent signs undoubled.
    if (exec.empty() || exec[0] != '"') {
      *data = UndoubledPercent(exec);
      return true;
    }
    std::string argument;
    // Reading stops at the first unescaped quote and ignores anything after it. Without a closing
    // quote, the rest of the line is taken.
    for (size_t i = 1; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      argument += exec[i];
    }
    *data = UndoubledPercent(argument);
    return true;
  }
  // No Exec key in the main group means the value is reported absent.
  return false;
}

}  // namespace platform
