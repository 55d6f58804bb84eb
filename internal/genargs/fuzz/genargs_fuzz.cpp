// Word-parser fuzz target: the input is a list of words separated by NUL
// bytes. Whatever the words, the parse must not crash; it either fails with
// a user-input error or gives a result that keeps the parser's promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/genargs/genargs.hpp"

using namespace velmora;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// "@path" values read no real file: "@json" gives a JSON text, anything
// else fails.
errs::Result<std::string> readFile(const std::string& path) {
  if (path == "json") return std::string(R"({"a": [1, 2.5, "x"], "b": null})");
  return errs::Fail(errs::Plain("open " + path + ": no such file or directory"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }

  genargs::OutputSwitches sw;
  auto r = genargs::parseParameterizedArgs(words, "job_type", genargs::jstAlias, sw, readFile);
  if (!r) {
    auto rec = errs::As<errs::Error>(r.error());
    check(rec && rec->kind == errs::KindUserInput && !rec->Msg.empty() && rec->Hint.empty());
    return 0;
  }
  check(r->params.isObject());
  for (const auto& m : r->media) {
    check(m.kind == "image" || m.kind == "video" || m.kind == "audio");
    check(!m.role.empty() && !m.isJob && m.subtype.empty());
  }
  for (const auto& m : r->params.members()) {
    check(m.key.find('-') == std::string::npos);
    check(m.key.find('=') == std::string::npos);
  }
  // The same words parse the same way again.
  genargs::OutputSwitches sw2;
  auto again = genargs::parseParameterizedArgs(words, "job_type", genargs::jstAlias, sw2, readFile);
  check(again.has_value() && again->params == r->params && again->media == r->media && again->jst == r->jst &&
        sw2.json == sw.json && sw2.noColor == sw.noColor);
  // Every parameter either encodes or is refused for a non-finite number.
  json::Writer w(json::Body());
  w.value(r->params);
  check(!w.error() || w.error()->text().find("unsupported value") != std::string::npos);
  return 0;
}
