#pragma once
#include <QLabel>
#include <QWidget>

namespace zelk::core::ui {

// The welcome window shown while the workstation starts: version line and a feedback line that the
// start-up steps set in turn.
class TfrmWelcome : public QWidget {
  Q_OBJECT
public:
  TfrmWelcome(const QString& caption, const QString& versionLine);
  void SetFeedback(const QString& text);
  QString Feedback() const { return lblFeedback->text(); }

private:
  QLabel* lblVersion;
  QLabel* lblFeedback;
};

}  // namespace zelk::core::ui
