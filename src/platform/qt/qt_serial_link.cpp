#include "platform/qt/qt_serial_link.h"

#include <QSerialPortInfo>

namespace zelk::platform {

Status QtSerialLink::Open(const std::string& device, int baud) {
  Close();
  lost_ = false;
  device_ = device;
  port_.setPortName(QString::fromStdString(device));
  port_.setBaudRate(baud);
  port_.setDataBits(QSerialPort::Data8);
  port_.setParity(QSerialPort::NoParity);
  port_.setStopBits(QSerialPort::OneStop);
  port_.setFlowControl(QSerialPort::NoFlowControl);
  // Unlimited: counts received while the workstation is busy must never be dropped.
  port_.setReadBufferSize(0);
  if (!port_.open(QIODevice::ReadWrite))
    return Status::Failure("Unable to open " + device + ": " + port_.errorString().toStdString());
  // A pseudo-terminal refuses DTR/RTS changes; that does not make the port unusable.
  port_.setDataTerminalReady(false);
  port_.setRequestToSend(false);
  port_.clearError();
  return Status::Success();
}

void QtSerialLink::Close() {
  if (port_.isOpen()) port_.close();
}

Status QtSerialLink::SetBaudRate(int baud) {
  if (!port_.setBaudRate(baud))
    return Status::Failure("Unable to set " + std::to_string(baud) + " baud on " + device_);
  return Status::Success();
}

Status QtSerialLink::Write(std::string_view bytes) {
  if (!port_.isOpen()) return Status::Failure("Port " + device_ + " is not open");
  qint64 done = 0;
  const auto size = static_cast<qint64>(bytes.size());
  while (done < size) {
    const qint64 n = port_.write(bytes.data() + done, size - done);
    if (n < 0) {
      lost_ = true;
      return Status::Failure("Write to " + device_ + " failed: " + port_.errorString().toStdString());
    }
    done += n;
  }
  // Writes are synchronous: the bytes leave before the paced wait that follows them starts.
  while (port_.bytesToWrite() > 0)
    if (!port_.waitForBytesWritten(1000)) {
      // Without flow control a byte that cannot leave within a second has nowhere to go.
      lost_ = true;
      return Status::Failure("Write to " + device_ + " timed out: " + port_.errorString().toStdString());
    }
  return Status::Success();
}

void QtSerialLink::TakeIn() {
  if (lost_ || !port_.isOpen())
    return;
  port_.waitForReadyRead(0);
  // A device that was unplugged or whose line hung up fails at the system level on every read.
  if (port_.error() == QSerialPort::ResourceError || port_.error() == QSerialPort::ReadError) lost_ = true;
}

bool QtSerialLink::Lost() {
  TakeIn();
  return lost_;
}

std::size_t QtSerialLink::BytesAvailable() {
  TakeIn();
  return static_cast<std::size_t>(port_.bytesAvailable());
}

std::string QtSerialLink::Read(std::size_t maxBytes) {
  TakeIn();
  const auto available = static_cast<std::size_t>(port_.bytesAvailable());
  const QByteArray data = port_.read(static_cast<qint64>(std::min(maxBytes, available)));
  return data.toStdString();
}

void QtSerialLink::DiscardInput() {
  TakeIn();
  port_.readAll();
  port_.clear(QSerialPort::Input);
}

std::vector<std::string> SystemSerialPorts() {
  std::vector<std::string> ports;
  for (const auto& info : QSerialPortInfo::availablePorts()) ports.push_back(info.systemLocation().toStdString());
  return ports;
}

}  // namespace zelk::platform
