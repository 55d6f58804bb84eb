// Parameter validation against a typical model: schema and rules with the
// programs cached, a rule compiled afresh, and rule sets that run into the
// cost limits (which must stop far inside the 2-second deadline).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/cel/cel.hpp"
#include "internal/gotext/gotext.hpp"
#include "internal/schema/schema.hpp"

using namespace velmora;

namespace {

// Twenty parameters of the kinds a video model declares.
const char* kSchema = R"({
  "type": "object",
  "properties": {
    "prompt": {"type": "string"},
    "negative_prompt": {"type": "string"},
    "duration": {"type": "integer", "enum": [5, 10], "default": 5},
    "resolution": {"type": "string", "enum": ["480p", "720p", "1080p"], "default": "720p"},
    "aspect_ratio": {"type": "string", "enum": ["16:9", "9:16", "1:1"], "default": "16:9"},
    "fps": {"type": "integer", "default": 24},
    "seed": {"anyOf": [{"type": "integer"}, {"type": "null"}], "default": null},
    "guidance": {"type": "number", "default": 7.5},
    "steps": {"type": "integer", "default": 30},
    "motion": {"type": "number", "default": 0.5},
    "camera": {"type": "string", "enum": ["static", "pan", "zoom", "orbit"]},
    "loop": {"type": "boolean", "default": false},
    "audio": {"type": "boolean", "default": false},
    "style": {"$ref": "#/$defs/Style"},
    "medias": {"type": "array", "items": {"$ref": "#/$defs/Media"}},
    "start_image": {"$ref": "#/$defs/Media"},
    "end_image": {"$ref": "#/$defs/Media"},
    "quality": {"type": "string", "enum": ["draft", "standard", "high"], "default": "standard"},
    "watermark": {"type": "boolean", "default": true},
    "webhook": {"type": "string"}
  },
  "required": ["prompt"],
  "$defs": {
    "Style": {"type": "string", "enum": ["cinematic", "anime", "realistic"]},
    "Media": {"type": "object"}
  }
})";

// The expressions read their input through the name params, and the second string is the message
// that goes with the rule. typicalParams is built to satisfy all ten, so a change to a rule here
// may need a change there.
const std::vector<schema::ContractRule> kRules = {
    {"params.duration == 10 ? params.resolution != '1080p' : true", "10-second clips go up to 720p."},
    {"size(params.medias) <= 2", "At most two media."},
    {"params.medias.all(m, m.role in ['start_image', 'end_image'])", "Media roles are start_image or end_image."},
    {"!has(params.end_image) || params.end_image == null || has(params.start_image)", "end_image needs start_image."},
    {"params.fps in [24, 30]", "fps is 24 or 30."},
    {"params.steps >= 10 && params.steps <= 50", "steps from 10 to 50."},
    {"params.guidance >= 1.0 && params.guidance <= 20.0", "guidance from 1 to 20."},
    {"params.loop == false || params.duration == 5", "Loops are 5 seconds long."},
    {"size(params.prompt) <= 2000", "The prompt is too long."},
    {"params.quality != 'draft' || params.resolution == '480p'", "Drafts are 480p."},
};

// Builds parameters that must pass both kSchema and every rule in kRules, or
// BM_ValidateTypicalModel stops before it measures. Duration 5 takes the true branch of the first
// rule, and with end_image left out the fourth rule holds at its first test.
json::Value typicalParams() {
  json::Value media = json::Value::object();
  media.set("id", json::Value("6f1c2b9e-8d1a-4c4e-9b7a-2f0e5c3d1a77"));
  media.set("type", json::Value("media_input"));
  // The role must be one of the two that the third rule accepts. The same object later serves as
  // start_image, and as the single entry of medias it stays within the limit of two.
  media.set("role", json::Value("start_image"));
  json::Value medias = json::Value::array();
  medias.push_back(media);
  json::Value p = json::Value::object();
  p.set("prompt", json::Value("A lighthouse at dusk, waves rolling in, slow dolly forward"));
  p.set("duration", json::Value(int64_t{5}));
  p.set("resolution", json::Value("720p"));
  p.set("aspect_ratio", json::Value("16:9"));
  p.set("fps", json::Value(int64_t{24}));
  p.set("guidance", gotext::Float(7.5));
  p.set("steps", json::Value(int64_t{30}));
  p.set("camera", json::Value("pan"));
  p.set("loop", json::Value(false));
  p.set("quality", json::Value("standard"));
  p.set("medias", medias);
  p.set("start_image", media);
  return p;
}

void BM_ValidateTypicalModel(benchmark::State& state) {
  // Resolved once, outside the timed loop, so that the figures cover validation alone.
  // BM_ResolveTypicalSchema measures this step.
  auto list = *schema::resolveParams(kSchema);
  json::Value p = typicalParams();
  // A result that tests true is an error. This untimed pass proves that the loop will measure the
  // accepting path, where no rule ends the work early with a refusal, and it runs each rule once
  // before timing starts.
  if (schema::validateAgainstSchema("video", list, p) || schema::validateAgainstRules("video", kRules, p)) {
    state.SkipWithError("the typical parameters do not validate");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(schema::validateAgainstSchema("video", list, p));
    benchmark::DoNotOptimize(schema::validateAgainstRules("video", kRules, p));
  }
}
BENCHMARK(BM_ValidateTypicalModel)->Unit(benchmark::kMicrosecond);

void BM_ResolveTypicalSchema(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(schema::resolveParams(kSchema));
}
BENCHMARK(BM_ResolveTypicalSchema)->Unit(benchmark::kMicrosecond);

// A cache miss every time: the rule text differs in a constant.
void BM_CompileTypicalRule(benchmark::State& state) {
  long n = 0;
  std::vector<std::string> texts;
  // The texts are made before timing, so building strings does not count as compiling.
  for (int i = 0; i < 4096; ++i) {
    texts.push_back("params.duration == 10 ? params.resolution != '1080p' : params.fps != " + std::to_string(i));
  }
  for (auto _ : state) {
    // The index runs from 0 to 4095 and then starts again: iteration 4097 has n at 4096 and takes
    // text 0.
    auto p = schema::compileCELRule(texts[static_cast<std::size_t>(n++ % 4096)]);
    if (!p) state.SkipWithError("compile failed");
  }
}
BENCHMARK(BM_CompileTypicalRule)->Unit(benchmark::kMicrosecond);

// Makes {"xs": [0, 1, ..., n-1]}. The values are distinct and none is negative, and the rules of
// both cost benchmarks rely on this to be true for the whole list.
json::Value numbers(int n) {
  json::Value xs = json::Value::array();
  for (int i = 0; i < n; ++i) xs.push_back(json::Value(int64_t{i}));
  json::Value p = json::Value::object();
  p.set("xs", xs);
  return p;
}

// Twelve rules of about 90,000 units each: refused when the sum passes a million.
void BM_RuleSetOverSummedCost(benchmark::State& state) {
  json::Value p = numbers(18000);
  // Each rule costs about 5 units for each of the 18,000 elements, which keeps it below the
  // per-program limit of 100,000. Eleven rules come to about 990,000 and the twelfth brings the
  // sum to about 1,080,000, so only the summed limit can refuse the set.
  std::vector<schema::ContractRule> rules(12, {"params.xs.all(x, x >= 0)", "m"});
  for (auto _ : state) {
    errs::Err err = schema::validateAgainstRules("bench", rules, p);
    // Every x is at least 0, so the rules themselves hold and an error here means that the cost
    // limit was reached.
    if (!err) state.SkipWithError("the rule set was not refused");
  }
}
BENCHMARK(BM_RuleSetOverSummedCost)->Unit(benchmark::kMillisecond);

// One rule past the per-program limit of 100,000: stopped by the cost tracker.
void BM_RuleOverProgramCost(benchmark::State& state) {
  json::Value p = numbers(1000);
  // The inner search runs once for each of the 1,000 elements. Even if it stops at its match,
  // which for x lies at position x + 1, that makes 1 + 2 + ... + 1000 = 500,500 comparisons, far
  // past the limit. The rule is true for any list, so a refusal comes from its cost and not from
  // its result.
  std::vector<schema::ContractRule> rules = {{"params.xs.all(x, params.xs.exists(y, y == x))", "m"}};
  for (auto _ : state) {
    errs::Err err = schema::validateAgainstRules("bench", rules, p);
    if (!err) state.SkipWithError("the rule was not refused");
  }
}
BENCHMARK(BM_RuleOverProgramCost)->Unit(benchmark::kMillisecond);

}  // namespace
