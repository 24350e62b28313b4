#pragma once
// The "ROI Panel" view: the ROI number with its up and down buttons, the name, the channel and keV edges with
// their -10/-1/+1/+10 buttons, which edge a double click sets, "Set ROI" or "Zoom (normal)" for a drag, and
// the set's commands. It shows the set it is given and forwards every edit; the set and its files belong to
// the workstation, reached through the services.
#include <QWidget>
#include <functional>
#include <string>

#include "roi/roi_set.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zelk::roi::ui {

class TRoiPanel : public QWidget {
  Q_OBJECT
public:
  struct Services {
    std::function<void(int n)> Select;
    std::function<void(TRoiEdge edge, int delta)> MoveEdge;
    std::function<void(TRoiEdge edge)> ChooseDoubleClickEdge;
    std::function<void(TRoiEdge edge, const std::string& text)> EditKeV;
    std::function<void(TRoiEdge edge, const std::string& text)> EditChannel;
    std::function<void(const std::string& text)> EditName;
    std::function<void(bool on)> SetRangeSelect; // "Set ROI" (true) or "Zoom (normal)"
    std::function<void()> Save, Load, New, Kill, Cancel;
  };
  explicit TRoiPanel(Services services, QWidget* parent = nullptr);

  // Shows ROI n of the set, the set's name and its "Not Saved!" notice.
  void Show(const TRoiSet& set, int n);
  // A drag has set the range: back to "Zoom (normal)".
  void RangeSelectDone();

  QSpinBox* spnRoiNumber = nullptr;
  QLineEdit* edtRoiName = nullptr;
  QLineEdit* edtStartChannel = nullptr;
  QLineEdit* edtEndChannel = nullptr;
  QLineEdit* edtStartKeV = nullptr;
  QLineEdit* edtEndKeV = nullptr;
  QRadioButton* rdoDblClickLeft = nullptr;
  QRadioButton* rdoDblClickRight = nullptr;
  QRadioButton* rdoSetRoi = nullptr;
  QRadioButton* rdoZoom = nullptr;
  QPushButton* btnSaveRoiSet = nullptr;
  QPushButton* btnLoadRoiSet = nullptr;
  QPushButton* btnNewRoiSet = nullptr;
  QPushButton* btnKillRoi = nullptr;
  QPushButton* btnCancel = nullptr;
  QLabel* lblSetName = nullptr;
  QLabel* lblNotSaved = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override; // Up/Right and Down/Left on the number

private:
  QWidget* EdgeButtons(TRoiEdge edge);
  Services services_;
  bool filling_ = false;
};

} // namespace zelk::roi::ui
