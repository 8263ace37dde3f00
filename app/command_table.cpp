/*
 * Maps names to handlers and parses console lines. The whole trimmed line is tried as a name
 * first, so a caption holding a blank still matches. Only then is the line split at its first
 * blank into a name and an argument.
 */
#include "app/command_table.h"

#include "app/error_display.h"

namespace {

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

void CommandTable::Add(const std::string& name, Handler handler) {
  handlers_[name] = std::move(handler);
}

CommandTable::Result CommandTable::Run(const std::string& line) const {
  const std::string text = Trim(line);
  if (text.empty()) return Result::kEmpty;
  std::string name = text;
  std::string argument;
  auto found = handlers_.find(text);
  if (found == handlers_.end()) {
    const size_t space = text.find_first_of(" \t");
    if (space != std::string::npos) {
      name = text.substr(0, space);
      // Example: "server   host " matches no whole-line command, so it splits into the name
      // "server" and the argument "host", with the blanks trimmed.
      argument = Trim(text.substr(space + 1));
      found = handlers_.find(name);
    }
  }
  if (found == handlers_.end()) return Result::kUnknown;
  const Handler& handler = found->second;
  RunGuarded([&] { handler(argument); });
  return Result::kRan;
}
