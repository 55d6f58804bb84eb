// Micro-benchmarks of hiding a secret that a reply echoes: a short error
// reply as services send them, and large replies of several shapes, to show
// that the work grows with the reply and not with reply times secret. Run by
// hand:
//
//   build/bench/secret_echo_bench [--benchmark_filter=Large]
#include <benchmark/benchmark.h>

#include <string>

#include "internal/service/errors.hpp"
#include "internal/service/secret_echo.hpp"
#include "sdk/errors.hpp"

using namespace velmora;

namespace {

const std::string kSecret = "TOPSECRET-42";

void ShortReply(benchmark::State& state) {
  auto v = std::make_shared<sdk::VelmoraError>();
  v->Status = 400;
  v->Message = "request failed with status 400 Bad Request";
  v->Body = R"({"detail":"invalid value TOP\u0053EC\u0052ET-42 for field value","request":{"value":"TOPSECRET-42",)"
            R"("name":"K"},"hint":"values are at most 1 MiB"})";
  for (auto _ : state) benchmark::DoNotOptimize(service::MapSDKErrorHiding(v, kSecret));
}
BENCHMARK(ShortReply);

// A reply of range(0) bytes made of piece, cut short (so it is no JSON
// document and is read as text throughout).
std::string Filled(std::size_t size, std::string_view piece) {
  std::string out;
  out.reserve(size + piece.size());
  while (out.size() < size) out += piece;
  out.resize(size);
  return out;
}

void Large(benchmark::State& state, std::string_view piece, std::string secret) {
  const std::string body = Filled(static_cast<std::size_t>(state.range(0)), piece);
  const service::SecretEcho echo(secret);
  for (auto _ : state) benchmark::DoNotOptimize(echo.hide(body, {}, true));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Plain text without the secret; escapes everywhere (the secret's start
// among them); backslashes only, which open every depth; the secret's start
// over and over; a one-character secret everywhere.
BENCHMARK_CAPTURE(Large, Text, "invalid value for field value; ", kSecret)->Range(1 << 16, 1 << 24);
BENCHMARK_CAPTURE(Large, Escapes, R"(TOP\u0053EC\u0052E \"q\" \u00e4 )", kSecret)->Range(1 << 16, 1 << 24);
BENCHMARK_CAPTURE(Large, Backslashes, R"(\\\\)", kSecret)->Range(1 << 16, 1 << 24);
BENCHMARK_CAPTURE(Large, NearMisses, "TOPSECRET-4", kSecret)->Range(1 << 16, 1 << 24);
BENCHMARK_CAPTURE(Large, LongSecret, "a", std::string(1 << 20, 'a') + "b")->Range(1 << 16, 1 << 24);
BENCHMARK_CAPTURE(Large, OneCharacterEverywhere, "5", "5")->Range(1 << 16, 1 << 22);

}  // namespace

BENCHMARK_MAIN();
