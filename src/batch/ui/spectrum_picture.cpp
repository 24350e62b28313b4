#include "batch/ui/spectrum_picture.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <algorithm>

#include "core/display.h"
#include "core/ui/spectrum_chart.h"
#include "files/atomic_file_writer.h"

namespace zelk::batch::ui {

TPictureWrite DrawSpectrumPicture(const TPlotData& data, const std::filesystem::path& path) {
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
  // A bar up to the curve at each found peak, named by its identification (one line, entries by spaces).
  for (const auto& peak : data.Peaks) {
    const auto channel = static_cast<std::size_t>(std::clamp(peak.Channel, 0.0, core::kMaxChannels - 1.0));
    peaks.push_back({peak.Channel, data.Spectrum.Counts[channel],
                     QString::fromStdString(peak.Label).replace('\r', ' ').trimmed()});
  }
  chart.SetPeakMarkers(peaks, true, -1);
  std::vector<core::ui::TSpectrumChart::TLineMarker> lines;
  // The identified lines on the right-hand axis, at staggered heights so that neighbours' labels stay apart.
  for (std::size_t k = 0; k < data.Lines.size(); ++k)
    lines.push_back({data.Lines[k].Channel, 40.0 + 15.0 * static_cast<double>(k % 3),
                     QString::fromStdString(data.Lines[k].Label)});
  chart.SetLineMarkers(lines, true);

  // An image, unlike the widget, may be encoded on any thread; a report's way to its file: whole or not at all.
  return [image = chart.grab().toImage(), path]() -> Status {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
      return Status::Failure("the picture cannot be drawn");
    return files::WriteFileWhole(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                 files::TAtomicFileWriter::TSync::RenameOnly);
  };
}

} // namespace zelk::batch::ui
