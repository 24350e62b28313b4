#pragma once
// One place where the main window registers its menu entries and controls by caption (or control
// name), so the show/hide lists of the start-up modes can be applied and tested.
#include <QAction>
#include <QPointer>
#include <QWidget>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zelk::core::ui {

class EntryRegistry {
public:
  void Register(const std::string& key, QAction* action);
  // A control may be several widgets (a check box and its field): each registered under the same key.
  void Register(const std::string& key, QWidget* widget);
  // Hides every registered entry whose key is in the set; entries not registered are ignored.
  void Hide(const std::set<std::string>& keys);
  bool IsHidden(const std::string& key) const;
  bool Has(const std::string& key) const;
  QAction* Action(const std::string& key) const;

private:
  std::map<std::string, QPointer<QAction>> actions_;
  std::map<std::string, std::vector<QPointer<QWidget>>> widgets_;
  std::set<std::string> hidden_;
};

}  // namespace zelk::core::ui
