#pragma once
// One spectrum chart of the main window: the plot with its title and the read-out bar below it.
// What is drawn comes from the display logic (core/display.h); the widget shows it, zooms, pans
// and reports the cursor and double clicks.
#include <QColor>
#include <QPoint>
#include <QVector>
#include <QWidget>
#include <array>
#include <utility>
#include <vector>

#include "core/display.h"
#include "core/measurement_record.h"

class QCustomPlot;
class QCPItemStraightLine;
class QCPGraph;
class QCPItemText;
class QCPTextElement;
class QLabel;
class QMouseEvent;
class QRubberBand;

namespace zelk::core::ui {

// The fields of the read-out bar, in order.
// Colours as the settings file keeps them (0x00BBGGRR) and as Qt draws them.
QColor FromBgr(TColour colour);
TColour ToBgr(const QColor& colour);

enum class TReadoutField {
  ChnCaption,
  Channel,
  Energy,
  Counts,
  RoiCaption,
  RoiName,
  RoiCounts,
  OverallCaption,
  Total,
  Rate,
  PeakCaption,
  PeakNumber,
  PeakCounts
};
inline constexpr int kReadoutFieldCount = 13;

class TSpectrumChart : public QWidget {
  Q_OBJECT
public:
  // chartNumber 1..4 names the plot "chtSpectrum<n>"; chart 1 shows the energy in the axis unit.
  explicit TSpectrumChart(int chartNumber, QWidget* parent = nullptr);

  // Recomputes the curve and replots once. Keeps a zoom; otherwise the axes follow the spectrum.
  // total and cpm fill the "Overall" fields.
  // readout: the spectrum whose counts the cursor read-out gives when it is not the one drawn (chart 1 of
  // the dual-analyser layout reads slot 1's counts whichever spectrum it shows).
  void Draw(const TSpectrum& spectrum, const TEnergyCalibration& calibration, const TDisplayState& state, double total,
            double cpm, const TSpectrum* readout = nullptr);
  void SetTitle(const QString& title);
  QString Title() const;
  // Colours (background, curve, labels, grid) and style (line/bars/pixels, grid, axes, log axis) of
  // a display state; both replot. Switching the vertical scale undoes a zoom first.
  void ApplyColours(const TDisplayState& state);
  void ApplyStyle(const TDisplayState& state);
  // Unzooms: automatic maximum and the full horizontal range (channels up to N-1).
  void UndoZoom();
  bool IsZoomed() const { return zoomed_; }

  QCustomPlot* Plot() const { return plot_; }
  // The channels at the left and right edges of the plotting area (the horizontal range shown).
  std::pair<double, double> ShownChannels() const;
  // The isotope line markers: a bar per line at its channel on the right-hand axis, in the display's
  // isotope-line colour, labelled when labels are given (one per bar). Empty removes them.
  struct TLineMarker {
    double Channel = 0;
    double Height = 0;
    QString Label;
  };
  void SetLineMarkers(const std::vector<TLineMarker>& markers, bool labels);
  int LineMarkerCount() const { return static_cast<int>(lineMarkers_.size()); }
  // A named curve over the spectrum on the left axis, one value per channel (the baseline, the second
  // derivative of the analyses); an empty vector removes it.
  void SetOverlay(const QString& name, const std::vector<double>& perChannel, const QColor& colour);
  bool HasOverlay(const QString& name) const;
  // Named vertical bars on the left axis, from 0 to each marker's height at its channel (the FWHM window's
  // centroid and half-maximum marks); empty removes them. They share the overlays' names.
  void SetBars(const QString& name, const std::vector<TLineMarker>& bars, const QColor& colour);
  // A vertical marker line at a channel (drawn in the axis unit); a channel below 1 removes it. The energy
  // calibration window marks its selected point with it.
  void SetMarker(double channel);
  double Marker() const { return markerChannel_; }
  // The ROIs drawn on the curve: the spectrum between each ROI's edges filled in the ROI colour, the selected
  // ROI in its own colour. Empty removes them.
  struct TRoiBand {
    int Start = 0;
    int End = 0;
    bool Selected = false;
  };
  void SetRois(const std::vector<TRoiBand>& rois);
  int RoiCount() const { return static_cast<int>(rois_.size()); }
  // The found peaks: a bar at each centroid up to the curve, labelled when labels are given; the selected
  // peak (index into markers, -1 none) in the selected-ROI colour. Empty removes them.
  void SetPeakMarkers(const std::vector<TLineMarker>& markers, bool labels, int selected);
  int PeakMarkerCount() const { return static_cast<int>(peakMarkers_.size()); }
  // "Set ROI": a drag selects a channel range (RangeSelected) instead of zooming.
  void SetRangeSelect(bool on) { rangeSelect_ = on; }
  bool RangeSelect() const { return rangeSelect_; }
  QString ReadoutText(TReadoutField field) const;
  // The ROI and peak fields are filled by their owners.
  void SetReadoutText(TReadoutField field, const QString& text);

signals:
  // A double click in the plotting area, at this channel (may lie outside the spectrum).
  void DoubleClicked(double channel);
  // The cursor moved over a channel inside the spectrum (after the read-out was updated).
  void CursorMoved(int channel);
  // A drag in range-select mode, from and to these channels (in the order dragged).
  void RangeSelected(double fromChannel, double toChannel);

private:
  void Render(const TDisplayState& state, bool force);
  void ApplyAppearance();
  void ApplyRanges();
  void KeepLogFloor();
  // The right axis follows the left one: the same range when linear, from 0.1 to the left maximum when
  // logarithmic.
  void SyncRightAxis();
  void SetSeriesData();
  bool InPlotArea(const QPoint& pos) const;
  void MousePress(QMouseEvent* event);
  void MouseMove(QMouseEvent* event);
  void MouseRelease(QMouseEvent* event);
  void MouseDoubleClick(QMouseEvent* event);

  int chartNumber_;
  QCustomPlot* plot_;
  QCPTextElement* title_;
  std::array<QLabel*, kReadoutFieldCount> fields_{};
  QRubberBand* band_;

  TSpectrum spectrum_;
  TSpectrum readout_; // the cursor read-out's counts
  TEnergyCalibration calibration_;
  TDisplayState state_;
  TDisplaySeries series_;
  bool drawn_ = false;
  bool zoomed_ = false;
  bool fullRange_ = false; // after Undo Zoom: channels up to N-1 until the axis unit changes
  bool logApplied_ = false;
  bool rightLogApplied_ = false;
  double markerChannel_ = 0;
  std::vector<TLineMarker> lineMarkers_;
  struct TOverlay {
    QString Name;
    std::vector<double> Values;
    QCPGraph* Graph = nullptr;
    std::vector<TLineMarker> Bars; // a bar overlay: these instead of Values
  };
  std::vector<TOverlay> overlays_;
  void PlaceOverlays();
  bool lineLabels_ = false;
  QCPGraph* lineGraph_ = nullptr;
  std::vector<QCPItemText*> lineTexts_;
  void PlaceLineMarkers();
  double AxisPosition(double channel) const;
  QCPItemStraightLine* marker_ = nullptr;
  std::vector<TRoiBand> rois_;
  QCPGraph* roiGraph_ = nullptr;
  QCPGraph* selectedRoiGraph_ = nullptr;
  void PlaceRois();
  std::vector<TLineMarker> peakMarkers_;
  bool peakLabels_ = false;
  int selectedPeak_ = -1;
  QCPGraph* peakGraph_ = nullptr;
  QCPGraph* selectedPeakGraph_ = nullptr;
  std::vector<QCPItemText*> peakTexts_;
  void PlacePeakMarkers();
  bool rangeSelect_ = false;
  double ChannelAt(int pixelX) const;
  void PlaceMarker();
  QPoint boxStart_;
  bool boxActive_ = false;
  QPoint panLast_;
  bool panActive_ = false;
};

} // namespace zelk::core::ui
