// Micro-benchmarks of the JSON reader and writer and of the record decoders
// on a large reply: a workspace listing of 100,000 records (about 20 MB), or
// the file named by VELMORA_BENCH_DOC. Run by hand:
//
//   build/bench/json_bench [--benchmark_filter=Read]
//   build/bench/json_bench --print-workspaces [N [spent]] > reply.json
//   build/bench/json_bench --read-document FILE
//
// The second form writes the generated reply (N records) and exits; the
// whole-process script serves it from the fake service. The third reads FILE
// as a Document and walks every value in it, for the peak memory of the
// reader alone (/usr/bin/time -f %M).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "internal/json/json.hpp"
#include "sdk/api/generated/models_account.hpp"

using namespace velmora;

namespace {

// A listing shaped like the service's: names with several words, some with
// escapes and non-ASCII letters, some null; integer and fractional credits;
// one key the record does not declare. spent: every team has spent credits
// (a fraction with three decimals) and every name holds "<&>" and letters
// beyond ASCII, so that every item takes the shortest-float and escaping
// paths.
std::string WorkspaceReply(int n, bool spent = false) {
  static const char* plans[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
  static const char* roles[] = {"admin", "member", "owner"};
  static const char* words[] = {"Studio", "Team", "Северный", "Lab",   "Atelier", "Render", "Farm", "Ops",
                                "Motion", "Pixel", "Café",     "Works", "Group",   "Films",  "Sound"};
  std::mt19937_64 rng(20240611);
  auto pick = [&](auto& list) { return list[rng() % std::size(list)]; };
  std::string out = "{\"items\":[\n";
  out.reserve(static_cast<std::size_t>(n) * 210);
  char buf[512];
  for (int i = 0; i < n; ++i) {
    std::string name = "null";
    if (spent) {
      name = "\"Северный <&> " + std::string(pick(words)) + " " + pick(words) + " " + std::to_string(i) + "\"";
    } else if (i % 10 != 0) {
      name = "\"";
      int count = 2 + static_cast<int>(rng() % 4);
      for (int w = 0; w < count; ++w) name += std::string(w ? " " : "") + pick(words);
      if (i % 7 == 0) name += R"( \"quoted\" \u00e9t\u00e9)";
      name += " " + std::to_string(i) + "\"";
    }
    std::string credits = spent ? [&] {
      std::snprintf(buf, sizeof buf, "%d.%03d", static_cast<int>(rng() % 100000), static_cast<int>(rng() % 1000));
      return std::string(buf);
    }() : i % 3 ? std::to_string(rng() % 100001) : [&] {
      std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(rng() % 500000) / 100.0);
      return std::string(buf);
    }();
    std::uint64_t a = rng(), b = rng();
    std::snprintf(buf, sizeof buf,
                  " {\"id\":\"%08x-%04x-4%03x-8%03x-%012llx\",\"name\":%s,\"plan_type\":\"%s\",\"credits\":%s,"
                  "\"is_selected\":%s,\"type\":\"%s\",\"user_role\":\"%s\",\"description\":\"%s %d\"}%s\n",
                  static_cast<unsigned>(a >> 32), static_cast<unsigned>(a >> 16 & 0xFFFF),
                  static_cast<unsigned>(a >> 4 & 0xFFF), static_cast<unsigned>(b >> 52),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull), name.c_str(), pick(plans), credits.c_str(),
                  i == 0 ? "true" : "false", i % 4 == 0 ? "private" : "shared", pick(roles), pick(words),
                  2000 + i % 25, i + 1 < n ? "," : "");
    out += buf;
  }
  out += "]}\n";
  return out;
}

const std::string& Reply() {
  static const std::string doc = [] {
    if (const char* path = std::getenv("VELMORA_BENCH_DOC"); path && *path) {
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::cerr << "json_bench: cannot read " << path << "\n";
        std::exit(2);
      }
      std::ostringstream s;
      s << in.rdbuf();
      return s.str();
    }
    return WorkspaceReply(100000);
  }();
  return doc;
}

const sdk::api::WorkspaceList& Records() {
  static const sdk::api::WorkspaceList list = [] {
    auto r = json::Unmarshal<sdk::api::WorkspaceList>(Reply());
    if (!r) {
      std::cerr << "json_bench: the reply does not decode: " << r.error()->text() << "\n";
      std::exit(2);
    }
    return std::move(*r);
  }();
  return list;
}

const json::Value& Tree() {
  static const json::Value tree = *json::Parse(Reply());
  return tree;
}

void bytes(benchmark::State& st, std::size_t n) {
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(n));
}

// ---- reading

// The reader behind records: checks the text and notes where arrays and
// objects are.
void ReadDocument(benchmark::State& st) {
  const auto& doc = Reply();
  for (auto _ : st) {
    auto d = json::Document::Parse(doc);
    if (!d) st.SkipWithError("parse failed");
    benchmark::DoNotOptimize(d);
  }
  bytes(st, doc.size());
}
BENCHMARK(ReadDocument)->Unit(benchmark::kMillisecond);

void ReadValidate(benchmark::State& st) {
  const auto& doc = Reply();
  for (auto _ : st) benchmark::DoNotOptimize(json::Validate(doc));
  bytes(st, doc.size());
}
BENCHMARK(ReadValidate)->Unit(benchmark::kMillisecond);

// Free-form values: the whole reply as a tree of Values.
void ReadValueTree(benchmark::State& st) {
  const auto& doc = Reply();
  for (auto _ : st) {
    auto v = json::Parse(doc);
    benchmark::DoNotOptimize(v);
  }
  bytes(st, doc.size());
}
BENCHMARK(ReadValueTree)->Unit(benchmark::kMillisecond);

// ---- record decoders

// What the SDK does with a reply: read and decode into records.
void DecodeRecords(benchmark::State& st) {
  const auto& doc = Reply();
  for (auto _ : st) {
    auto list = json::Unmarshal<sdk::api::WorkspaceList>(doc);
    benchmark::DoNotOptimize(list);
  }
  bytes(st, doc.size());
}
BENCHMARK(DecodeRecords)->Unit(benchmark::kMillisecond);

// The decoders alone, from a Document read beforehand.
void DecodeRecordsOnly(benchmark::State& st) {
  const auto& doc = Reply();
  auto d = json::Document::Parse(doc);
  for (auto _ : st) {
    sdk::api::WorkspaceList list;
    json::DecodeContext c;
    benchmark::DoNotOptimize(json::Decode(c, d->root(), list));
    benchmark::DoNotOptimize(list);
  }
  bytes(st, doc.size());
}
BENCHMARK(DecodeRecordsOnly)->Unit(benchmark::kMillisecond);

// The decoders over a tree of Values.
void DecodeRecordsFromTree(benchmark::State& st) {
  const auto& tree = Tree();
  for (auto _ : st) {
    sdk::api::WorkspaceList list;
    json::DecodeContext c;
    benchmark::DoNotOptimize(json::Decode(c, tree, list));
    benchmark::DoNotOptimize(list);
  }
  bytes(st, Reply().size());
}
BENCHMARK(DecodeRecordsFromTree)->Unit(benchmark::kMillisecond);

// ---- writing

// Records as command output (indented, no HTML escaping).
void WriteRecords(benchmark::State& st) {
  const auto& list = Records();
  std::size_t n = 0;
  for (auto _ : st) {
    json::Writer w(json::Terminal());
    json::Encode(w, list);
    for (auto p : w.pieces()) n += p.size();
    benchmark::DoNotOptimize(w);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(WriteRecords)->Unit(benchmark::kMillisecond);

// A tree of Values as a request body (compact, sorted keys, HTML escaping).
void WriteValueTree(benchmark::State& st) {
  const auto& tree = Tree();
  std::size_t n = 0;
  for (auto _ : st) {
    json::Writer w(json::Body());
    w.value(tree);
    for (auto p : w.pieces()) n += p.size();
    benchmark::DoNotOptimize(w);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(WriteValueTree)->Unit(benchmark::kMillisecond);

// Strings alone as command output (about 10 MB): words in Latin and in
// Cyrillic letters, every fiftieth string with a bidirectional mark that is
// escaped. Argument 0: Latin only; 1: Cyrillic and accented words.
void WriteTexts(benchmark::State& st) {
  static const char* latin[] = {"Studio", "Team", "Lab", "Render", "Farm", "Ops", "Motion", "Pixel"};
  static const char* other[] = {"Северный", "Студия", "Команда", "Лаборатория", "Café", "été"};
  std::mt19937_64 rng(20240611);
  std::vector<std::string> texts(100000);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (int w = 0; w < 8; ++w) {
      texts[i] += st.range(0) == 0 ? latin[rng() % std::size(latin)] : other[rng() % std::size(other)];
      texts[i] += ' ';
    }
    if (i % 50 == 0) texts[i] += "\xe2\x80\xae";
  }
  std::size_t n = 0;
  for (auto _ : st) {
    json::Writer w(json::Terminal());
    w.beginArray();
    for (const auto& t : texts) w.string(t);
    w.endArray();
    for (auto p : w.pieces()) n += p.size();
    benchmark::DoNotOptimize(w);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(WriteTexts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The values in v and under it, each read as a walk of records reads it.
std::size_t Walk(json::View v) {
  std::size_t n = 1;
  if (v.isArray()) {
    for (json::View item : v.items()) n += Walk(item);
  } else if (v.isObject()) {
    for (const auto& m : v.members()) n += Walk(m.value);
  }
  return n;
}

int ReadDocumentFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "json_bench: cannot read " << path << "\n";
    return 2;
  }
  std::string text;
  in.seekg(0, std::ios::end);
  text.resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  auto doc = json::Document::Parse(text);
  if (!doc) {
    std::cerr << "json_bench: " << doc.error()->text() << "\n";
    return 1;
  }
  std::cout << Walk(doc->root()) << " values in " << text.size() << " bytes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--read-document") == 0) return ReadDocumentFile(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "--print-workspaces") == 0) {
    int n = argc >= 3 ? std::atoi(argv[2]) : 100000;
    const bool spent = argc >= 4 && std::strcmp(argv[3], "spent") == 0;
    std::cout << WorkspaceReply(n > 0 ? n : 1, spent);
    return std::cout ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
