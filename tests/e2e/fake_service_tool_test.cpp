// The fake service as a program: serves the API, prints and records requests.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "internal/http/http.hpp"
#include "internal/json/json.hpp"
#include "tests/support/process.hpp"

// POSIX leaves this declaration to the program. It must stay outside the namespace, or it would
// name a different variable from the C library's.
extern char** environ;

namespace velmora::testsupport {
namespace {

TEST(FakeServiceTool, RecordsEveryRequestAsAJSONLine) {
  TempDir dir;
  const std::string program = BuiltProgram("../../tools/fake-service/velmora-fake-service");
  const std::string log = dir / "stdout.log", record = dir / "requests.jsonl";
  std::vector<std::string> argsS = {program, "--api", "", "--record", record,
                                    "--route", R"(GET /seq 200 {"n":1,"self":"{{base_url}}/x"})",
                                    "--route", R"(GET /seq 202 {"n":2})"};
  // These pointers refer to the strings in argsS, which must stay alive and unchanged until the
  // spawn. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : argsS) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Descriptor 1 is standard output. It goes to a file because the test learns the service's URL
  // from what the program prints.
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);

  std::string url;
  // Waits up to 200 times 20 ms, about 4 seconds. The newline is required so that a half-written
  // URL is not taken; 13 is the length of "listening on ".
  for (int i = 0; i < 200 && url.empty(); ++i) {
    std::string out = ReadFile(log);
    if (auto at = out.find("listening on "); at != std::string::npos && out.find('\n', at) != std::string::npos) {
      url = out.substr(at + 13, out.find('\n', at) - at - 13);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_FALSE(url.empty()) << ReadFile(log);

  http::Client client;
  http::Request req;
  req.method = "POST";
  req.url = url + "/developer/v1alpha/files?x=a%20b";
  req.headers.Add("X-Test", "1");
  req.body = R"({"name":"f"})";
  auto resp = client.RoundTrip(req, http::Context::Background());
  // A route given twice answers in turn, the last answer repeating.
  std::vector<std::string> seq;
  for (int i = 0; i < 3; ++i) {
    http::Request get;
    get.method = "GET";
    get.url = url + "/seq";
    auto r = client.RoundTrip(get, http::Context::Background());
    // An error is stored as text rather than asserted, so the test still reaches the lines that
    // stop the child.
    seq.push_back(r ? std::to_string(r->status) + " " + r->body : r.error()->text());
  }
  // The child is stopped and reaped before the reply is asserted, since a failed ASSERT returns at
  // once and would leave it running.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(resp) << resp.error()->text();
  // The program has to handle SIGTERM and exit with 0; death by the signal would make WIFEXITED
  // false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(seq, (std::vector<std::string>{"200 {\"n\":1,\"self\":\"" + url + "/x\"}", "202 {\"n\":2}",
                                           "202 {\"n\":2}"}));

  std::string line = ReadFile(record);
  // Keeps the POST's record and drops those of the later GETs. With no newline, npos + 1 wraps to
  // 0, the line becomes empty and the next check fails.
  line = line.substr(0, line.find('\n') + 1);
  ASSERT_TRUE(line.ends_with("\n")) << line;
  auto rec = json::Parse(line);
  ASSERT_TRUE(rec) << line;
  EXPECT_EQ(rec->find("method")->str(), "POST");
  EXPECT_EQ(rec->find("target")->str(), "/developer/v1alpha/files?x=a%20b");
  EXPECT_EQ(rec->find("body")->str(), R"({"name":"f"})");
  bool sawHeader = false;
  // Headers are recorded as name and value pairs, and the client may send others, so the list is
  // searched.
  for (const auto& h : rec->find("headers")->items()) sawHeader |= h[0].str() == "X-Test" && h[1].str() == "1";
  EXPECT_TRUE(sawHeader) << line;
  EXPECT_NE(ReadFile(log).find("POST /developer/v1alpha/files?x=a%20b"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testsupport
