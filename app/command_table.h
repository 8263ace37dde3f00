#pragma once

// The operator's commands by name, for the headless console: a main-window button's
// or tray-menu item's caption runs what a click on it runs, and keyword commands
// take an argument ("server HOST"). Later features add their commands with Add.

#include <functional>
#include <map>
#include <string>

class CommandTable {
 public:
  // argument: the rest of the line after the name and one space ("" when none).
  using Handler = std::function<void(const std::string& argument)>;

  // Adds or replaces a command.
  void Add(const std::string& name, Handler handler);
  bool Contains(const std::string& name) const { return handlers_.count(name) > 0; }

  enum class Result { kRan, kEmpty, kUnknown };
  // Runs the command a line names; surrounding blanks are ignored. The handler runs
  // through RunGuarded, so its exceptions go to the error display.
  Result Run(const std::string& line) const;

 private:
  std::map<std::string, Handler> handlers_;
};
