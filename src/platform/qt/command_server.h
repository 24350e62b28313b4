#pragma once
// The workstation's end of the external command socket: one command text per connection, answered with
// the number the handler returns. Only the user who runs the workstation can connect.
#include <QObject>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/result.h"

class QLocalServer;

namespace zelk::platform {

class QtCommandServer : public QObject {
  Q_OBJECT
public:
  using Handler = std::function<int(const std::string& text)>;
  explicit QtCommandServer(Handler handler, QObject* parent = nullptr);
  ~QtCommandServer() override;

  // Listens on the path (a stale socket left by an ended workstation is replaced; a live one is not).
  Status Listen(const std::filesystem::path& path);
  void Close();
  bool IsListening() const;

private:
  void Accept();

  Handler handler_;
  QLocalServer* server_ = nullptr;
};

} // namespace zelk::platform
