// Schema fuzz target: whatever the text, resolving it must end without a
// crash within the limits; a resolved list must come back sorted by name and
// take part in validation, with its defaults as the parameters and with the
// text itself as every parameter.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/schema/schema.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)schema::jsonScalar(text);
  (void)schema::jsonScalarType(text);
  auto list = schema::resolveParams(text);
  if (!list) return 0;
  json::Value defaults = json::Value::object();
  json::Value texts = json::Value::object();
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto& p = (*list)[i];
    if (i > 0 && !((*list)[i - 1].Name < p.Name)) std::abort();
    if (p.Default) defaults.set(p.Name, *p.Default);
    texts.set(p.Name, json::Value(std::string(text.substr(0, 64))));
  }
  (void)schema::validateAgainstSchema("jt", *list, defaults);
  (void)schema::validateAgainstSchema("jt", *list, texts);
  (void)json::Marshal(*list);
  return 0;
}
