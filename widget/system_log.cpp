/*
 * Carries a message from a Logger to its sink: log() joins the text with the logger's own
 * subsystem and category into a LogRecord and hands that to the shared sink, which prints it or
 * keeps it in memory.
 */
#include "widget/system_log.hpp"

#include <cstdio>

namespace velmora::widget {

void StandardErrorLogSink::write(const LogRecord& r) {
  // One write per line, so lines from several threads do not mix.
  std::string line = r.subsystem + " [" + r.category + "] " + r.message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void MemoryLogSink::write(const LogRecord& r) {
  std::lock_guard lock(mu_);
  records_.push_back(r);
}

std::vector<LogRecord> MemoryLogSink::records() const {
  std::lock_guard lock(mu_);
  return records_;
}

std::vector<std::string> MemoryLogSink::messages() const {
  std::vector<std::string> out;
  // records() takes mu_ itself and returns a copy. Locking here as well would lock a non-recursive
  // mutex twice.
  for (const auto& r : records()) out.push_back(r.message);
  return out;
}

Logger::Logger(std::string subsystem, std::string category, std::shared_ptr<LogSink> sink)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), sink_(std::move(sink)) {}

void Logger::log(std::string_view message) const { sink_->write({subsystem_, category_, std::string(message)}); }

}  // namespace velmora::widget
