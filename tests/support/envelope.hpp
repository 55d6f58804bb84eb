#pragma once
// The parts of a crash-report envelope as it was sent: the envelope header
// line, the item header line and the event payload (without the newline that
// ends it). Missing lines leave their parts empty.
#include <string>

namespace velmora::testsupport {

struct EnvelopeParts {
  std::string header;
  std::string item;
  std::string event;
  bool endsWithNewline = false;
};

inline EnvelopeParts SplitEnvelope(const std::string& body) {
  EnvelopeParts e;
  const auto nl1 = body.find('\n');
  const auto nl2 = nl1 == std::string::npos ? nl1 : body.find('\n', nl1 + 1);
  if (nl2 == std::string::npos) return e;
  e.header = body.substr(0, nl1);
  e.item = body.substr(nl1 + 1, nl2 - nl1 - 1);
  e.event = body.substr(nl2 + 1);
  e.endsWithNewline = !e.event.empty() && e.event.back() == '\n';
  if (e.endsWithNewline) e.event.pop_back();
  return e;
}

}  // namespace velmora::testsupport
