#pragma once
// Log lines tagged with a subsystem and a category, at the default level, to
// a replaceable sink (standard error unless told otherwise).
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::widget {

struct LogRecord {
  std::string subsystem;
  std::string category;
  std::string message;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Called from any thread.
  virtual void write(const LogRecord& r) = 0;
};

// "<subsystem> [<category>] <message>" on standard error, one line each.
class StandardErrorLogSink : public LogSink {
 public:
  void write(const LogRecord& r) override;
};

// Keeps every record, for tests and for a host that shows them later.
class MemoryLogSink : public LogSink {
 public:
  void write(const LogRecord& r) override;
  std::vector<LogRecord> records() const;
  std::vector<std::string> messages() const;

 private:
  mutable std::mutex mu_;
  std::vector<LogRecord> records_;
};

class Logger {
 public:
  Logger(std::string subsystem, std::string category, std::shared_ptr<LogSink> sink);
  void log(std::string_view message) const;

 private:
  std::string subsystem_;
  std::string category_;
  std::shared_ptr<LogSink> sink_;
};

}  // namespace velmora::widget
