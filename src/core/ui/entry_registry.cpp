/*
 * Maps keys to QActions (one per key) and to lists of widgets, and hides entries by key. The
 * QPointer members turn null when Qt deletes the object, so Hide skips entries that are gone and
 * Action returns null for them. hidden_ records only keys that matched a registration, so IsHidden
 * is false for a key that was in the set but never registered.
 */
#include "core/ui/entry_registry.h"

namespace zelk::core::ui {

// A second action under the same key replaces the first.
void EntryRegistry::Register(const std::string& key, QAction* action) { actions_[key] = action; }

// Widgets accumulate: registering the same key again adds a widget rather than replacing one.
void EntryRegistry::Register(const std::string& key, QWidget* widget) { widgets_[key].push_back(widget); }

void EntryRegistry::Hide(const std::set<std::string>& keys) {
  for (const auto& key : keys) {
    // A deleted action under the key is neither hidden nor recorded by this branch.
    if (auto it = actions_.find(key); it != actions_.end() && it->second) {
      it->second->setVisible(false);
      hidden_.insert(key);
    }
    if (auto it = widgets_.find(key); it != widgets_.end()) {
      for (const auto& widget : it->second)
        if (widget)
          widget->setVisible(false);
      hidden_.insert(key);
    }
  }
}

bool EntryRegistry::IsHidden(const std::string& key) const { return hidden_.count(key) > 0; }

bool EntryRegistry::Has(const std::string& key) const { return actions_.count(key) > 0 || widgets_.count(key) > 0; }

QAction* EntryRegistry::Action(const std::string& key) const {
  auto it = actions_.find(key);
  return it == actions_.end() ? nullptr : it->second.data();
}

}  // namespace zelk::core::ui
