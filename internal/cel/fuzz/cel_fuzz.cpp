// Parser and evaluator fuzz target: whatever the text, compiling (checked and
// unchecked) and evaluating it against a fixed set of parameters must end
// without a crash, within the cost limit and the interrupt deadline, and give
// a value or an error.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/cel/cel.hpp"

using namespace velmora;

namespace {

cel::Value params() {
  std::vector<cel::Value> xs;
  for (int i = 0; i < 50; ++i) xs.push_back(cel::Value::Int(i));
  auto inner = cel::Value::Map({{cel::Value::String("role"), cel::Value::String("start_image")},
                                {cel::Value::String("id"), cel::Value::String("a")}});
  auto m = cel::Value::Map({
      {cel::Value::String("duration"), cel::Value::Double(10)},
      {cel::Value::String("n"), cel::Value::Int(3)},
      {cel::Value::String("u"), cel::Value::Uint(7)},
      {cel::Value::String("resolution"), cel::Value::String("720p")},
      {cel::Value::String("flag"), cel::Value::Bool(true)},
      {cel::Value::String("none"), cel::Value::Null()},
      {cel::Value::String("xs"), cel::Value::List(xs)},
      {cel::Value::String("medias"), cel::Value::List({*inner, *inner})},
      {cel::Value::String("blob"), cel::Value::Bytes("\x00\xff")},
  });
  return *m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto env = [] {
    cel::EnvOptions opts;
    opts.variables = {"params", "x"};
    return *cel::Env::New(opts);
  }();
  static const cel::Activation act = {{"params", params()}, {"x", cel::Value::List({cel::Value::Int(1)})}};
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool check : {true, false}) {
    cel::CompileOptions opts;
    opts.check = check;
    opts.costLimit = 100000;
    opts.interruptCheckFrequency = 100;
    auto prog = env->Compile(text, opts);
    if (!prog) continue;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    cel::EvalOptions eo;
    eo.interrupted = [deadline] { return std::chrono::steady_clock::now() > deadline; };
    auto r = (*prog)->Eval(act, eo);
    if (r && r->value.isError()) std::abort();  // errors never escape as values
    if (r && opts.costLimit && r->cost > opts.costLimit) std::abort();
  }
  return 0;
}
