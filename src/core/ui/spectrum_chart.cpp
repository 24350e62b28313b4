/*
 * Draws one spectrum on a QCustomPlot with a read-out bar beneath it, and turns mouse gestures
 * into zoom, pan, cursor read-outs and channel signals. Draw stores the spectrum, calibration and
 * totals. Render then rebuilds the plotted series from the display state with BuildDisplaySeries,
 * reapplies colours and styles only when something visual changed, and repositions the cursor
 * marker, isotope lines, overlays, ROIs and peak markers, all of which AxisPosition places in the
 * current axis unit and scale. The flags zoomed_ and fullRange_ are shared by Render, the mouse
 * handlers and UndoZoom, and they decide whether axis ranges are reset on each redraw. The graphs
 * for lines, ROIs and peaks are created on first placement and kept from then on.
 */
#include "core/ui/spectrum_chart.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRubberBand>
#include <QVBoxLayout>
#include <algorithm>
#include <qcustomplot.h>

namespace zelk::core::ui {

// Unpacks a packed colour with red in the low byte, green in the next and blue in the third; for
// example 0x00FF8000 gives red 0, green 128, blue 255.
QColor FromBgr(TColour colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

// The inverse of FromBgr, and it drops alpha: QColor(255, 0, 0) becomes 0x0000FF.
TColour ToBgr(const QColor& colour) {
  return static_cast<TColour>(colour.red() | colour.green() << 8 | colour.blue() << 16);
}

namespace {

// Tick labels of the horizontal axis in the form of its unit (channel, keV or MeV).
class THorizontalTicker : public QCPAxisTicker {
public:
  // Render copies these three fields from the current series before each replot, so ticks always
  // follow the axis in use.
  TXAxisUnit Unit = TXAxisUnit::Channels;
  TXAxisScale Scale = TXAxisScale::Linear;
  // Passed unchanged to WarpAxis and UnwarpAxis together with Scale.
  double Reference = 1;

  // On a square-root or square scale the ticks are the usual round values of the unit, placed where those
  // values are drawn.
  void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                QVector<double>& ticks, QVector<double>* subTicks, QVector<QString>* tickLabels) override {
    // A linear axis shows unit values directly, so the stock ticker is enough.
    if (Scale == TXAxisScale::Linear) {
      QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
      return;
    }
    // Generated over the unit's values (the labels come from those), then placed on the warped axis.
    const QCPRange values(UnwarpAxis(range.lower, Scale, Reference), UnwarpAxis(range.upper, Scale, Reference));
    QCPAxisTicker::generate(values, locale, formatChar, precision, ticks, subTicks, tickLabels);
    for (auto& tick : ticks)
      tick = WarpAxis(tick, Scale, Reference);
    // The caller may pass no sub-tick vector when it wants none.
    if (subTicks)
      for (auto& tick : *subTicks)
        tick = WarpAxis(tick, Scale, Reference);
  }

protected:
  // Locale, format and precision are ignored, so every label goes through FormatAxisTick for the
  // unit.
  QString getTickLabel(double tick, const QLocale&, QChar, int) override {
    return QString::fromStdString(FormatAxisTick(tick, Unit));
  }
};

// Object names of the read-out labels in TReadoutField order; the constructor indexes this array
// by field number, so its order must match the enumeration.
const char* const kFieldNames[kReadoutFieldCount] = {
    "lblChnCaption",     "lblChannel", "lblEnergy", "lblCounts",      "lblRoiCaption", "lblRoiName",   "lblRoiCounts",
    "lblOverallCaption", "lblTotal",   "lblRate",   "lblPeakCaption", "lblPeakNumber", "lblPeakCounts"};

// Turns a field into its index in fields_ and kFieldNames.
int Index(TReadoutField field) {
  return static_cast<int>(field);
}

// A read-out field that asks for room for its longest usual text but gives it up when the window is
// narrower than all charts' read-outs together (four charts on a small screen).
class TReadoutLabel final : public QLabel {
public:
  using QLabel::QLabel;
  // updateGeometry makes the layout ask sizeHint again, so the new width takes effect.
  void SetPreferredWidth(int width) {
    preferredWidth_ = width;
    updateGeometry();
  }
  // The preferred width is a floor, so a longer text still gets its full width.
  QSize sizeHint() const override {
    QSize hint = QLabel::sizeHint();
    hint.setWidth(std::max(hint.width(), preferredWidth_));
    return hint;
  }
  // Only value fields, which have a preferred width, may shrink to 24 pixels; captions keep
  // QLabel's own minimum, so their text is not cut.
  QSize minimumSizeHint() const override {
    QSize least = QLabel::minimumSizeHint();
    if (preferredWidth_ > 0) // a value field; the captions keep their text
      least.setWidth(std::min(least.width(), 24));
    return least;
  }

private:
  int preferredWidth_ = 0;
};

} // namespace

// Object names carry the chart number, so chart 2 gets pnlSpectrum2, chtSpectrum2 and stbReadout2.
TSpectrumChart::TSpectrumChart(int chartNumber, QWidget* parent) : QWidget(parent), chartNumber_(chartNumber) {
  setObjectName(QString("pnlSpectrum%1").arg(chartNumber));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  plot_ = new QCustomPlot(this);
  plot_->setObjectName(QString("chtSpectrum%1").arg(chartNumber));
  plot_->setMinimumHeight(160);
  plot_->setMouseTracking(true);
  plot_->setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);
  // Antialiasing is dropped while the user drags, so panning stays responsive.
  plot_->setNoAntialiasingOnDrag(true);
  // Graph 0 is the main spectrum; ApplyAppearance and SetSeriesData address it by index, so it
  // must be added before any other graph.
  plot_->addGraph();
  plot_->graph(0)->setAntialiased(false);
  // A row above the axis rectangle holds the title element.
  plot_->plotLayout()->insertRow(0);
  title_ = new QCPTextElement(plot_, QString());
  plot_->plotLayout()->addElement(0, 0, title_);
  // Render casts this ticker back to THorizontalTicker, so the ticker set here must stay of that
  // type.
  plot_->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new THorizontalTicker));
  plot_->xAxis->setLabel("Channel");
  plot_->yAxis->setLabel("Counts");
  for (auto* axis : {plot_->xAxis, plot_->yAxis})
    axis->grid()->setZeroLinePen(Qt::NoPen);
  // The right axis shows labels but no grid. It copies the left range on every left range change,
  // unless isotope markers claim it (see SyncRightAxis).
  plot_->yAxis2->setVisible(true);
  plot_->yAxis2->setTickLabels(true);
  plot_->yAxis2->grid()->setVisible(false);
  connect(plot_->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { SyncRightAxis(); });
  layout->addWidget(plot_, 1);

  auto* bar = new QWidget(this);
  bar->setObjectName(QString("stbReadout%1").arg(chartNumber));
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(2, 1, 2, 1);
  barLayout->setSpacing(2);
  // One label per read-out field; only the ROI name gets stretch factor 1, so it takes up spare
  // width.
  for (int i = 0; i < kReadoutFieldCount; ++i) {
    auto* label = new TReadoutLabel(bar);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setObjectName(kFieldNames[i]);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    barLayout->addWidget(label, i == Index(TReadoutField::RoiName) ? 1 : 0);
    fields_[static_cast<std::size_t>(i)] = label;
  }
  // Value fields wide enough for their longest usual text, so the bar does not jump as the cursor moves.
  const QFontMetrics metrics(font());
  // Sample texts of the longest usual value per field; the extra 8 pixels leave room for the
  // sunken frame.
  const std::pair<TReadoutField, const char*> widest[] = {
      {TReadoutField::Channel, "0000"},          {TReadoutField::Energy, "0000.0 keV"},
      {TReadoutField::Counts, "0000000 cnts"},   {TReadoutField::RoiCounts, "0000000 cnts"},
      {TReadoutField::Total, "00,000,000 cnts"}, {TReadoutField::Rate, "0,000,000 cpm"},
      {TReadoutField::PeakNumber, "000"},        {TReadoutField::PeakCounts, "0000000 cnts"}};
  for (const auto& [field, text] : widest)
    static_cast<TReadoutLabel*>(fields_[static_cast<std::size_t>(Index(field))])
        ->SetPreferredWidth(metrics.horizontalAdvance(text) + 8);
  // Captions are set once here; Draw and MouseMove change only the value fields.
  SetReadoutText(TReadoutField::ChnCaption, "Chn");
  SetReadoutText(TReadoutField::RoiCaption, "ROI");
  SetReadoutText(TReadoutField::OverallCaption, "Overall");
  SetReadoutText(TReadoutField::PeakCaption, "Peak #");
  layout->addWidget(bar);

  // The rubber band is a child of the plot, so its geometry uses the same coordinates as the
  // plot's mouse events.
  band_ = new QRubberBand(QRubberBand::Rectangle, plot_);

  connect(plot_, &QCustomPlot::mousePress, this, &TSpectrumChart::MousePress);
  connect(plot_, &QCustomPlot::mouseMove, this, &TSpectrumChart::MouseMove);
  connect(plot_, &QCustomPlot::mouseRelease, this, &TSpectrumChart::MouseRelease);
  connect(plot_, &QCustomPlot::mouseDoubleClick, this, &TSpectrumChart::MouseDoubleClick);

  // A forced render with the default state applies colours and styles and sets drawn_ before the
  // first Draw.
  Render(TDisplayState{}, true);
}

QString TSpectrumChart::ReadoutText(TReadoutField field) const {
  return fields_[static_cast<std::size_t>(Index(field))]->text();
}

void TSpectrumChart::SetReadoutText(TReadoutField field, const QString& text) {
  fields_[static_cast<std::size_t>(Index(field))]->setText(text);
}

void TSpectrumChart::SetTitle(const QString& title) {
  title_->setText(title);
  plot_->replot();
}

QString TSpectrumChart::Title() const {
  return title_->text();
}

// Copies are kept so that ApplyColours, ApplyStyle and later renders can rebuild the series
// without the caller. A null readout makes the cursor read counts from the plotted spectrum
// itself.
void TSpectrumChart::Draw(const TSpectrum& spectrum, const TEnergyCalibration& calibration, const TDisplayState& state,
                          double total, double cpm, const TSpectrum* readout) {
  spectrum_ = spectrum;
  readout_ = readout ? *readout : spectrum;
  calibration_ = calibration;
  SetReadoutText(TReadoutField::Total, QString::fromStdString(OverallCountsText(total)));
  SetReadoutText(TReadoutField::Rate, QString::fromStdString(OverallRateText(cpm)));
  Render(state, false);
}

// Takes only the colours from the given state and keeps the current style, scales and axes.
void TSpectrumChart::ApplyColours(const TDisplayState& state) {
  TDisplayState next = state_;
  next.Colours = state.Colours;
  Render(next, true);
}

// The counterpart of ApplyColours: takes everything but the colours.
void TSpectrumChart::ApplyStyle(const TDisplayState& state) {
  TDisplayState next = state;
  next.Colours = state_.Colours;
  Render(next, true);
}

// The log switches are compared with logApplied_ and rightLogApplied_, which record what the axes
// were actually set to, not with the previous state.
void TSpectrumChart::Render(const TDisplayState& state, bool force) {
  const bool appearanceChanged = force || !drawn_ || !(state.Colours == state_.Colours) ||
                                 state.MainStyle != state_.MainStyle || state.ShowGrid != state_.ShowGrid ||
                                 state.AxesShown != state_.AxesShown || state.LogYAxis != logApplied_ ||
                                 state.LogRightAxis != rightLogApplied_;
  // The old unit and scale are saved before series_ is rebuilt, so a change can be detected below.
  const TXAxisUnit previousUnit = series_.Unit;
  const TXAxisScale previousScale = series_.XScale;
  state_ = state;
  series_ = BuildDisplaySeries(spectrum_, calibration_, state_);
  // Only after the first draw; before it there are no user ranges to drop.
  if (drawn_ && (series_.Unit != previousUnit || series_.XScale != previousScale)) {
    // Zoomed ranges of another unit mean nothing here; the new axis starts at its own end.
    zoomed_ = false;
    fullRange_ = false;
  }
  if (appearanceChanged)
    ApplyAppearance();
  // The ticker must hold the new unit and scale before the replot at the end, or labels would use
  // the old unit.
  auto* ticker = static_cast<THorizontalTicker*>(plot_->xAxis->ticker().data());
  ticker->Unit = series_.Unit;
  ticker->Scale = series_.XScale;
  ticker->Reference = series_.XReference;
  plot_->xAxis->setLabel(QString::fromStdString(series_.AxisTitle));
  // Data before ranges, because ApplyRanges reads the new series' bounds.
  SetSeriesData();
  ApplyRanges();
  PlaceMarker();
  // Mark graphs are only touched once they exist or have content, so no empty graphs are created.
  // An existing graph is redrawn even when empty, which picks up new colours and axis positions.
  if (!lineMarkers_.empty() || lineGraph_)
    PlaceLineMarkers();
  if (!overlays_.empty())
    PlaceOverlays();
  if (!rois_.empty() || roiGraph_)
    PlaceRois();
  if (!peakMarkers_.empty() || peakGraph_)
    PlacePeakMarkers();
  // From here on MouseMove shows cursor read-outs.
  drawn_ = true;
  plot_->replot();
}

// Line maps to a connected line, Bars to vertical impulses, and Pixels to no line with 1-pixel
// square points.
void TSpectrumChart::ApplyAppearance() {
  const auto& colours = state_.Colours;
  const QColor label = FromBgr(colours.Label);
  const QColor curve = FromBgr(colours.MainSpectrum);
  plot_->setBackground(FromBgr(colours.Background));
  title_->setTextColor(label);
  auto* graph = plot_->graph(0);
  graph->setPen(QPen(curve));
  graph->setLineStyle(state_.MainStyle == TSpectrumStyle::Line   ? QCPGraph::lsLine
                      : state_.MainStyle == TSpectrumStyle::Bars ? QCPGraph::lsImpulse
                                                                 : QCPGraph::lsNone);
  // Adaptive sampling thins scatter points down to a few per screen region: every channel is a pixel here.
  graph->setAdaptiveSampling(state_.MainStyle != TSpectrumStyle::Pixels);
  graph->setScatterStyle(state_.MainStyle == TSpectrumStyle::Pixels
                             ? QCPScatterStyle(QCPScatterStyle::ssSquare, curve, curve, 1)
                             : QCPScatterStyle(QCPScatterStyle::ssNone));
  for (auto* axis : {plot_->xAxis, plot_->yAxis, plot_->yAxis2}) {
    axis->setLabelColor(label);
    axis->setTickLabelColor(label);
    axis->setBasePen(QPen(label));
    axis->setTickPen(QPen(label));
    axis->setSubTickPen(QPen(label));
    axis->grid()->setPen(QPen(FromBgr(colours.Grid), 0, Qt::DotLine));
    axis->setVisible(state_.AxesShown);
    // Grid lines belong to the bottom and left axes only, and are hidden whenever the axes are.
    axis->grid()->setVisible(axis != plot_->yAxis2 && state_.AxesShown && state_.ShowGrid);
  }
  // The right axis scale and ticker are replaced only when the log switch actually changed;
  // SyncRightAxis then fits its range to the new scale.
  if (state_.LogRightAxis != rightLogApplied_) {
    rightLogApplied_ = state_.LogRightAxis;
    plot_->yAxis2->setScaleType(rightLogApplied_ ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    plot_->yAxis2->setTicker(rightLogApplied_ ? QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog)
                                              : QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    SyncRightAxis();
  }
  // Nothing more to do while the left scale already matches the state.
  if (state_.LogYAxis == logApplied_)
    return;
  logApplied_ = state_.LogYAxis;
  // Switching to log resets the zoom and sets fullRange_, so the next ApplyRanges shows the whole
  // spectrum as Undo Zoom would.
  if (logApplied_) {
    // The logarithmic scale starts unzoomed, as Undo Zoom leaves it.
    zoomed_ = false;
    fullRange_ = true;
    plot_->yAxis->setScaleType(QCPAxis::stLogarithmic);
    plot_->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog));
  } else {
    plot_->yAxis->setScaleType(QCPAxis::stLinear);
    plot_->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    // Back on a linear scale the left range is reset to the series' full count range.
    plot_->yAxis->setRange(series_.YMin, series_.YMax);
  }
}

// Reuses the existing points when the count matches and keys are ascending; writing keys in place
// skips the container's sorting, so unsorted keys always go through set, which then sorts them.
void TSpectrumChart::SetSeriesData() {
  auto container = plot_->graph(0)->data();
  const auto count = series_.X.size();
  const bool sorted = std::is_sorted(series_.X.begin(), series_.X.end());
  if (sorted && static_cast<std::size_t>(container->size()) == count) {
    // Same number of points: overwrite them where they are, no new container.
    auto it = container->begin();
    for (std::size_t i = 0; i < count; ++i, ++it) {
      it->key = series_.X[i];
      it->value = series_.Y[i];
    }
    return;
  }
  QVector<QCPGraphData> points(static_cast<qsizetype>(count));
  for (std::size_t i = 0; i < count; ++i)
    points[static_cast<qsizetype>(i)] = QCPGraphData(series_.X[i], series_.Y[i]);
  container->set(points, sorted);
}

// While zoomed the user's ranges are kept and only the log floor is enforced. Otherwise the x
// range ends at XMaxAfterUndoZoom after an Undo Zoom, or at XMax before one.
void TSpectrumChart::ApplyRanges() {
  if (zoomed_) {
    KeepLogFloor();
    return;
  }
  plot_->xAxis->setRange(series_.XMin, fullRange_ ? series_.XMaxAfterUndoZoom : series_.XMax);
  plot_->yAxis->setRange(series_.YMin, series_.YMax);
}

// Channel to unit to warped position; for example, on an MeV axis channel c is placed at
// WarpAxis(ChannelToKeV(c) / 1000).
double TSpectrumChart::AxisPosition(double channel) const {
  const double unitValue = series_.Unit == TXAxisUnit::Channels ? channel
                           : series_.Unit == TXAxisUnit::KeV   ? ChannelToKeV(calibration_, channel)
                                                               : ChannelToKeV(calibration_, channel) / 1000.0;
  return WarpAxis(unitValue, series_.XScale, series_.XReference);
}

// SyncRightAxis follows because having markers or not switches the right axis between 0..110 and a
// copy of the left range.
void TSpectrumChart::SetLineMarkers(const std::vector<TLineMarker>& markers, bool labels) {
  lineMarkers_ = markers;
  lineLabels_ = labels;
  PlaceLineMarkers();
  SyncRightAxis();
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

// Lines use the right axis, so their heights are read on its 0..110 scale.
void TSpectrumChart::PlaceLineMarkers() {
  if (!lineGraph_) {
    lineGraph_ = plot_->addGraph(plot_->xAxis, plot_->yAxis2);
    lineGraph_->setName("Isotope lines");
    lineGraph_->setLineStyle(QCPGraph::lsImpulse);
    lineGraph_->setAntialiased(false);
  }
  lineGraph_->setPen(QPen(FromBgr(state_.Colours.IsotopeLines), 2));
  QVector<QCPGraphData> bars;
  for (const auto& marker : lineMarkers_)
    bars.push_back(QCPGraphData(AxisPosition(marker.Channel), marker.Height));
  // Sorted because the container is told the data is already in key order.
  std::sort(bars.begin(), bars.end(), [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; });
  lineGraph_->data()->set(bars, true);
  // Old labels are removed on every placement, so toggling labels or moving markers leaves no
  // stale text.
  for (auto* text : lineTexts_)
    plot_->removeItem(text);
  lineTexts_.clear();
  if (!lineLabels_)
    return;
  for (const auto& marker : lineMarkers_) {
    auto* text = new QCPItemText(plot_);
    text->position->setAxes(plot_->xAxis, plot_->yAxis2);
    text->position->setCoords(AxisPosition(marker.Channel), marker.Height);
    text->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    text->setText(marker.Label);
    text->setColor(FromBgr(state_.Colours.IsotopeLines));
    text->setClipToAxisRect(true);
    lineTexts_.push_back(text);
  }
}

// Overlays are keyed by name; an empty perChannel removes the named overlay, and is a no-op when
// there is none.
void TSpectrumChart::SetOverlay(const QString& name, const std::vector<double>& perChannel, const QColor& colour) {
  auto it = std::find_if(overlays_.begin(), overlays_.end(), [&](const TOverlay& o) { return o.Name == name; });
  if (perChannel.empty()) {
    if (it != overlays_.end()) {
      plot_->removeGraph(it->Graph);
      overlays_.erase(it);
      plot_->replot(QCustomPlot::rpQueuedReplot);
    }
    return;
  }
  if (it == overlays_.end()) {
    overlays_.push_back({name, {}, plot_->addGraph(plot_->xAxis, plot_->yAxis), {}});
    it = std::prev(overlays_.end());
    it->Graph->setName(name);
    it->Graph->setAntialiased(false);
  }
  // Clearing Bars matters: PlaceOverlays draws bars whenever Bars is non-empty, so this switches a
  // name back to a per-channel curve.
  it->Bars.clear();
  it->Values = perChannel;
  it->Graph->setPen(QPen(colour));
  PlaceOverlays();
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

// An empty bar list removes the named overlay through SetOverlay; a name may switch between a
// curve and bars.
void TSpectrumChart::SetBars(const QString& name, const std::vector<TLineMarker>& bars, const QColor& colour) {
  if (bars.empty()) {
    SetOverlay(name, {}, colour);
    return;
  }
  auto it = std::find_if(overlays_.begin(), overlays_.end(), [&](const TOverlay& o) { return o.Name == name; });
  if (it == overlays_.end()) {
    overlays_.push_back({name, {}, plot_->addGraph(plot_->xAxis, plot_->yAxis), {}});
    it = std::prev(overlays_.end());
    it->Graph->setName(name);
    it->Graph->setAntialiased(false);
    it->Graph->setLineStyle(QCPGraph::lsImpulse);
  }
  it->Values.clear();
  it->Bars = bars;
  it->Graph->setPen(QPen(colour, 2));
  PlaceOverlays();
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

bool TSpectrumChart::HasOverlay(const QString& name) const {
  return std::any_of(overlays_.begin(), overlays_.end(), [&](const TOverlay& o) { return o.Name == name; });
}

// n keeps the per-channel loop within 1..kMaxChannels-1 channels, so a spectrum with ChannelCount
// 0 still draws channel 0. Values past the channel count are ignored.
void TSpectrumChart::PlaceOverlays() {
  const int n = std::clamp(spectrum_.ChannelCount, 1, kMaxChannels - 1);
  for (auto& overlay : overlays_) {
    QVector<QCPGraphData> points;
    if (!overlay.Bars.empty()) {
      for (const auto& bar : overlay.Bars)
        points.push_back(QCPGraphData(AxisPosition(bar.Channel), bar.Height));
      std::sort(points.begin(), points.end(),
                [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; });
      overlay.Graph->data()->set(points, true);
      continue;
    }
    const int count = std::min(n, static_cast<int>(overlay.Values.size()));
    points.reserve(count);
    for (int c = 0; c < count; ++c)
      points.push_back(QCPGraphData(AxisPosition(c), overlay.Values[static_cast<std::size_t>(c)]));
    overlay.Graph->data()->set(points, true);
  }
}

void TSpectrumChart::SetRois(const std::vector<TRoiBand>& rois) {
  rois_ = rois;
  PlaceRois();
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

// Two fill graphs: one for plain ROIs and one for the selected ROI, each with its own colour.
void TSpectrumChart::PlaceRois() {
  const auto makeGraph = [this] {
    auto* graph = plot_->addGraph(plot_->xAxis, plot_->yAxis);
    graph->setAntialiased(false);
    graph->setAntialiasedFill(false);
    return graph;
  };
  if (!roiGraph_) {
    roiGraph_ = makeGraph();
    roiGraph_->setName("ROIs");
    selectedRoiGraph_ = makeGraph();
    selectedRoiGraph_->setName("Selected ROI");
  }
  const QColor roi = FromBgr(state_.Colours.Roi), selected = FromBgr(state_.Colours.SelectedRoi);
  roiGraph_->setPen(QPen(roi));
  roiGraph_->setBrush(QBrush(roi));
  selectedRoiGraph_->setPen(QPen(selected));
  selectedRoiGraph_->setBrush(QBrush(selected));
  // The curve's points inside the ROIs; a NaN point between two ROIs keeps their fills apart.
  QVector<QCPGraphData> plain, chosen;
  const int count = static_cast<int>(series_.X.size());
  for (const auto& band : rois_) {
    auto& points = band.Selected ? chosen : plain;
    // Start and End may come in either order and are clamped to existing points; a band from 120
    // to 100 over 4096 points covers points 100 to 120.
    const int from = std::clamp(std::min(band.Start, band.End), 0, std::max(count - 1, 0));
    const int to = std::clamp(std::max(band.Start, band.End), 0, std::max(count - 1, 0));
    for (int c = from; c <= to && c < count; ++c)
      points.push_back(QCPGraphData(series_.X[static_cast<std::size_t>(c)], series_.Y[static_cast<std::size_t>(c)]));
    // The NaN sits just past the band's last point; it needs count > 0 because `to` would
    // otherwise index an empty series.
    if (count > 0)
      points.push_back(QCPGraphData(series_.X[static_cast<std::size_t>(to)] + 1e-9, qQNaN()));
  }
  const auto byKey = [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; };
  // Stable sorting keeps the NaN separators after their band's points, and set is told the data is
  // sorted.
  std::stable_sort(plain.begin(), plain.end(), byKey);
  std::stable_sort(chosen.begin(), chosen.end(), byKey);
  roiGraph_->data()->set(plain, true);
  selectedRoiGraph_->data()->set(chosen, true);
}

// selected is an index into markers; any value matching no index, such as -1, leaves every peak on
// the plain graph.
void TSpectrumChart::SetPeakMarkers(const std::vector<TLineMarker>& markers, bool labels, int selected) {
  peakMarkers_ = markers;
  peakLabels_ = labels;
  selectedPeak_ = selected;
  PlacePeakMarkers();
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

// The selected peak goes on its own graph with the selected-ROI colour and a 3-pixel pen; when
// labels are on, every peak gets a label, the selected one included.
void TSpectrumChart::PlacePeakMarkers() {
  if (!peakGraph_) {
    peakGraph_ = plot_->addGraph(plot_->xAxis, plot_->yAxis);
    peakGraph_->setName("Peaks");
    peakGraph_->setLineStyle(QCPGraph::lsImpulse);
    peakGraph_->setAntialiased(false);
    selectedPeakGraph_ = plot_->addGraph(plot_->xAxis, plot_->yAxis);
    selectedPeakGraph_->setName("Selected peak");
    selectedPeakGraph_->setLineStyle(QCPGraph::lsImpulse);
    selectedPeakGraph_->setAntialiased(false);
  }
  const QColor colour = FromBgr(state_.Colours.IsotopeLines);
  peakGraph_->setPen(QPen(colour, 2));
  selectedPeakGraph_->setPen(QPen(FromBgr(state_.Colours.SelectedRoi), 3));
  QVector<QCPGraphData> bars, chosen;
  for (std::size_t i = 0; i < peakMarkers_.size(); ++i) {
    const QCPGraphData bar(AxisPosition(peakMarkers_[i].Channel), peakMarkers_[i].Height);
    (static_cast<int>(i) == selectedPeak_ ? chosen : bars).push_back(bar);
  }
  const auto byKey = [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; };
  std::sort(bars.begin(), bars.end(), byKey);
  peakGraph_->data()->set(bars, true);
  selectedPeakGraph_->data()->set(chosen, true);
  for (auto* text : peakTexts_)
    plot_->removeItem(text);
  peakTexts_.clear();
  if (!peakLabels_)
    return;
  for (const auto& marker : peakMarkers_) {
    auto* text = new QCPItemText(plot_);
    text->position->setAxes(plot_->xAxis, plot_->yAxis);
    text->position->setCoords(AxisPosition(marker.Channel), marker.Height);
    text->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    text->setText(marker.Label);
    text->setColor(colour);
    text->setClipToAxisRect(true);
    peakTexts_.push_back(text);
  }
}

// Pixel to axis coordinate, unwarped to the unit, then converted back to a channel through the
// calibration.
double TSpectrumChart::ChannelAt(int pixelX) const {
  return ChannelFromAxis(UnwarpAxis(plot_->xAxis->pixelToCoord(pixelX), series_.XScale, series_.XReference),
                         series_.Unit, calibration_, spectrum_.ChannelCount);
}

// The channels at the left and right edges of the axis rectangle, which reflect the current zoom.
std::pair<double, double> TSpectrumChart::ShownChannels() const {
  const QRect area = plot_->axisRect()->rect();
  return {ChannelAt(area.left()), ChannelAt(area.right())};
}

// Channels below 1 hide the marker; they are stored as 0.
void TSpectrumChart::SetMarker(double channel) {
  markerChannel_ = channel >= 1 ? channel : 0;
  PlaceMarker();
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

// A straight line through (x, 0) and (x, 1) is a vertical line across the whole plot. It is
// created once and later only moved or hidden.
void TSpectrumChart::PlaceMarker() {
  if (markerChannel_ < 1) {
    if (marker_)
      marker_->setVisible(false);
    return;
  }
  if (!marker_) {
    marker_ = new QCPItemStraightLine(plot_);
    marker_->setPen(QPen(QColor(255, 255, 0), 1, Qt::DashLine));
  }
  const double x = AxisPosition(markerChannel_);
  marker_->point1->setCoords(x, 0);
  marker_->point2->setCoords(x, 1);
  marker_->setVisible(true);
}

// On a log right axis the lower end is fixed at kLogAxisMinimum and the upper end at least ten
// times that, so at least one decade is always shown.
void TSpectrumChart::SyncRightAxis() {
  // With isotope markers the right axis is theirs (percent of yield, up to 100); otherwise it follows the
  // left one.
  const QCPRange left = lineMarkers_.empty() ? plot_->yAxis->range() : QCPRange(0, 110);
  if (rightLogApplied_)
    plot_->yAxis2->setRange(kLogAxisMinimum, std::max(left.upper, kLogAxisMinimum * 10));
  else
    plot_->yAxis2->setRange(left);
}

// A positive lower bound L below the floor turns [L, U] into [floor, U × floor / L], keeping the
// same upper-to-lower ratio; a bound at or below zero gives [floor, max(U, YMax)].
void TSpectrumChart::KeepLogFloor() {
  if (!state_.LogYAxis)
    return;
  const QCPRange range = plot_->yAxis->range();
  if (range.lower >= kLogAxisMinimum)
    return;
  if (range.lower > 0) {
    const double factor = kLogAxisMinimum / range.lower;
    plot_->yAxis->setRange(kLogAxisMinimum, range.upper * factor);
  } else {
    plot_->yAxis->setRange(kLogAxisMinimum, std::max(range.upper, series_.YMax));
  }
}

// fullRange_ lets the x range reach XMaxAfterUndoZoom rather than XMax.
void TSpectrumChart::UndoZoom() {
  zoomed_ = false;
  fullRange_ = true;
  ApplyRanges();
  plot_->replot();
}

bool TSpectrumChart::InPlotArea(const QPoint& pos) const {
  return plot_->axisRect()->rect().contains(pos);
}

// A left press starts a zoom box; a right press starts a pan, but only while zoomed.
void TSpectrumChart::MousePress(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (!InPlotArea(pos))
    return;
  if (event->button() == Qt::LeftButton) {
    boxStart_ = pos;
    boxActive_ = true;
    band_->setGeometry(QRect(pos, QSize()));
    band_->show();
  } else if (event->button() == Qt::RightButton && zoomed_) {
    panLast_ = pos;
    panActive_ = true;
  }
}

// On a log axis QCustomPlot moves a range by multiplying, so the vertical pan passes a ratio
// instead of a difference.
void TSpectrumChart::MouseMove(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (boxActive_)
    band_->setGeometry(QRect(boxStart_, pos).normalized());
  if (panActive_) {
    auto* x = plot_->xAxis;
    auto* y = plot_->yAxis;
    x->moveRange(x->pixelToCoord(panLast_.x()) - x->pixelToCoord(pos.x()));
    if (state_.LogYAxis)
      y->moveRange(y->pixelToCoord(panLast_.y()) / y->pixelToCoord(pos.y()));
    else
      y->moveRange(y->pixelToCoord(panLast_.y()) - y->pixelToCoord(pos.y()));
    KeepLogFloor();
    panLast_ = pos;
    plot_->replot(QCustomPlot::rpQueuedReplot);
  }
  // Read-outs need a drawn series and a cursor inside the axis rectangle; outside the spectrum,
  // CursorReadout reports not Inside and the old texts stay.
  if (!drawn_ || !InPlotArea(pos))
    return;
  const double channel =
      ChannelFromAxis(UnwarpAxis(plot_->xAxis->pixelToCoord(pos.x()), series_.XScale, series_.XReference),
                      series_.Unit, calibration_, spectrum_.ChannelCount);
  const auto readout = CursorReadout(channel, readout_, calibration_, series_.Unit, chartNumber_);
  if (!readout.Inside)
    return;
  SetReadoutText(TReadoutField::Channel, QString::fromStdString(readout.ChannelText));
  SetReadoutText(TReadoutField::Energy, QString::fromStdString(readout.EnergyText));
  SetReadoutText(TReadoutField::Counts, QString::fromStdString(readout.CountsText));
  emit CursorMoved(readout.Channel);
}

// A right release always ends a pan; the rest runs only for a left release that ends a box.
void TSpectrumChart::MouseRelease(QMouseEvent* event) {
  if (event->button() == Qt::RightButton)
    panActive_ = false;
  if (event->button() != Qt::LeftButton || !boxActive_)
    return;
  boxActive_ = false;
  band_->hide();
  const QPoint end = event->position().toPoint();
  // In range-select mode the drag reports its two end channels in drag order, which may be
  // descending, and no zoom happens.
  if (rangeSelect_) {
    emit RangeSelected(ChannelAt(boxStart_.x()), ChannelAt(end.x()));
    return;
  }
  // ClassifyZoomDrag decides from the drag's pixel deltas whether this is a zoom, an unzoom or
  // nothing.
  switch (ClassifyZoomDrag(end.x() - boxStart_.x(), end.y() - boxStart_.y())) {
  case TZoomGesture::Zoom: {
    auto* x = plot_->xAxis;
    auto* y = plot_->yAxis;
    const double x0 = x->pixelToCoord(boxStart_.x()), x1 = x->pixelToCoord(end.x());
    // Screen y grows downward, so the press point gives the top value when the box is dragged
    // down.
    const double yTop = y->pixelToCoord(boxStart_.y()), yBottom = y->pixelToCoord(end.y());
    x->setRange(x0, x1);
    y->setRange(yBottom, yTop);
    // Marking the zoom keeps these ranges through later Render calls until Undo Zoom or a unit
    // change.
    zoomed_ = true;
    KeepLogFloor();
    plot_->replot();
    break;
  }
  case TZoomGesture::Unzoom:
    UndoZoom();
    break;
  case TZoomGesture::None:
    break;
  }
}

// The double-click is reported as a channel, the same way MouseMove converts the cursor position.
void TSpectrumChart::MouseDoubleClick(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() != Qt::LeftButton || !InPlotArea(pos))
    return;
  emit DoubleClicked(
      ChannelFromAxis(UnwarpAxis(plot_->xAxis->pixelToCoord(pos.x()), series_.XScale, series_.XReference),
                      series_.Unit, calibration_, spectrum_.ChannelCount));
}

} // namespace zelk::core::ui
