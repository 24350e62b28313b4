#include "batch/ui/spectrum_picture.h"

#include <QBuffer>
#include <QPixmap>

#include "core/display.h"
#include "core/ui/spectrum_chart.h"
#include "files/atomic_file.h"

namespace zelk::batch::ui {

Status WriteSpectrumPicture(const TPlotData& data, const std::filesystem::path& path) {
  core::ui::TSpectrumChart chart(1);
  chart.resize(kPictureWidth, kPictureHeight);
  core::TDisplayState state;
  state.XAxis = data.Calibration.HasLinear ? core::TXAxisUnit::KeV : core::TXAxisUnit::Channels;
  state.LogYAxis = true;
  state.QuickGrow = false;
  chart.ApplyColours(state);
  chart.ApplyStyle(state);
  double total = 0;
  for (int c = 0; c < data.Spectrum.ChannelCount; ++c)
    total += data.Spectrum.Counts[static_cast<std::size_t>(c)];
  const double cpm = data.Spectrum.RealTimeSec > 0 ? total / data.Spectrum.RealTimeSec * 60.0 : 0.0;
  chart.Draw(data.Spectrum, data.Calibration, state, total, cpm);
  chart.SetTitle(QString::fromStdString(data.Title));
  std::vector<core::ui::TSpectrumChart::TLineMarker> peaks;
  for (const auto& peak : data.Peaks)
    peaks.push_back({peak.Channel, 0, QString::fromStdString(peak.Label)});
  chart.SetPeakMarkers(peaks, true, -1);
  std::vector<core::ui::TSpectrumChart::TLineMarker> lines;
  for (const auto& line : data.Lines)
    lines.push_back({line.Channel, 1, QString::fromStdString(line.Label)});
  chart.SetLineMarkers(lines, true);

  const QPixmap picture = chart.grab();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "PNG"))
    return Status::Failure("the picture cannot be drawn");
  return files::WriteFileAtomically(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace zelk::batch::ui
