// generate list, get and wait in process: the job table, the Buzzmeter
// report and its link, and waiting with and without progress lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "internal/buildsettings/buildsettings.hpp"
#include "internal/cmd/shared/job_record.hpp"
#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::Reply;

using testing::kWorkspace;
using testing::kJobID;
// The exact path under which the get and wait tests register their replies.
const std::string kJobPath = std::string("/developer/v2alpha/jobs/") + kJobID;

// Dates are local: a zone west of UTC shows that they are.
class LocalZone {
 public:
  // Sets the zone for the whole process, so code that formats local dates sees it as well. Two of
  // these must be destroyed in reverse order of creation for the first zone to come back.
  explicit LocalZone(const char* tz) {
    // The value is copied at once, because the setenv below may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; changing the variable alone need not affect later
    // conversions.
    tzset();
  }
  ~LocalZone() {
    // An unset TZ and an empty one mean different things to the C library, so a variable that was
    // absent is removed and not set to "".
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set before.
  std::optional<std::string> old_;
};

// Builds a job reply by joining text, without escaping, so the arguments must already be fit for a
// JSON string. The extra part holds raw members without a leading comma, such as "params":{}; an
// empty one adds nothing, not even the comma.
std::string job(const std::string& status, const std::string& jobType, const std::string& extra) {
  return R"({"id":")" + std::string(kJobID) + R"(","status":")" + status + R"(","job_type":")" + jobType +
         R"(","display_name":"Model X")" + (extra.empty() ? "" : "," + extra) + "}";
}

// Gives the tests a fixed time zone, set before each body runs and restored when the test object
// is destroyed.
class GenerateJobsTest : public testing::WorkspaceCommandTest {
 protected:
  // Five hours behind UTC with no daylight saving, so 12:30Z must print as 07:30 on any date.
  LocalZone zone{"EST5"};
};

// The first job has an empty result_url and a null min_result_url, so its link falls through to
// the thumbnail, and its id is printed in lower case. The second is a brain_activity job: it is
// named Buzzmeter whatever its display name, and its result_url is not shown. Its time, half a
// second after the epoch, falls on the previous day locally. The third has no creation time and
// gets a dash.
TEST_F(GenerateJobsTest, ListTableAndQuery) {
  f.transport->on("GET", "/developer/v2alpha/jobs",
                  Reply::Json(200, R"({"cursor":"next","items":[
    {"id":"00000000-0000-4000-8000-00000000000A","status":"completed","job_type":"nano","display_name":"Nano",
     "created_at":"2026-03-01T12:30:00Z","result_url":"","min_result_url":null,"thumbnail_url":"https://t/1.png"},
    {"id":"00000000-0000-4000-8000-00000000000b","status":"completed","job_type":"brain_activity",
     "display_name":"Brain","created_at":"1970-01-01T00:00:00.5Z","result_url":"https://r/2"},
    {"id":"00000000-0000-4000-8000-00000000000c","status":"queued","job_type":"vid","display_name":"Vid"}]})"));
  auto r = f.execute({"generate", "list", "--video", "--size", "50"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The escaped bytes are one dash that takes three bytes but a single column. Padding has to
  // count columns: the dash under DATE is followed by 15 blanks to fill the width of 16, plus the
  // gap of two.
  EXPECT_EQ(r.out,
            "ID                                    DATE              MODEL      STATUS     URL\n"
            "00000000-0000-4000-8000-00000000000a  2026-03-01 07:30  Nano       completed  https://t/1.png\n"
            "00000000-0000-4000-8000-00000000000b  1969-12-31 19:00  Buzzmeter  completed  \xe2\x80\x94\n"
            "00000000-0000-4000-8000-00000000000c  \xe2\x80\x94                 Vid        queued     \xe2\x80\x94\n");
  // `list` has no argument rule: extra words are ignored.
  auto def = f.execute({"generate", "list", "extra"});
  ASSERT_EQ(def.code, 0) << def.err;
  auto reqs = f.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The type is sent only when a flag picks one. The second call has no flags and sends just the
  // default page size of 20.
  EXPECT_EQ(reqs[0].target, "/developer/v2alpha/jobs?type=video&size=50");
  EXPECT_EQ(reqs[1].target, "/developer/v2alpha/jobs?size=20");
}

TEST_F(GenerateJobsTest, ListJSONAndRefusedFlags) {
  // The three replies are served in order, one for each call: no items member, an empty list, and
  // one job. The first two must stay distinct in the output, as null and [].
  f.transport->on("GET", "/developer/v2alpha/jobs",
                  std::vector<Reply>{Reply::Json(200, R"({"cursor":null})"), Reply::Json(200, R"({"items":[]})"),
                                     Reply::Json(200, "{\"items\":[" + job("queued", "nano", "") + "]}")});
  EXPECT_EQ(f.execute({"generate", "list", "--json"}).out, "null\n");
  EXPECT_EQ(f.execute({"generate", "list", "--json"}).out, "[]\n");
  auto one = f.execute({"generate", "list", "--json"});
  // The job has no created_at, and the JSON shows the zero time for it where the table shows a
  // dash.
  EXPECT_TRUE(one.out.starts_with("[\n  {\n    \"created_at\": \"0001-01-01T00:00:00Z\",")) << one.out;
  EXPECT_NE(one.out.find("\"id\": \"" + std::string(kJobID) + "\""), std::string::npos) << one.out;

  // Conflicting type flags are a usage error with exit code 1. The request count stays at the
  // three calls made above.
  auto r = f.execute({"generate", "list", "--image", "--text"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(f.requests().size(), 3u) << "refused before any request";
  // A bare fixture lacks what the test's base class prepares, and the same command then ends with
  // code 4 instead of 1 or 3.
  auto none = CommandFixture().execute({"generate", "list"});
  EXPECT_EQ(none.code, 4);
}

// Every way the Buzzmeter view can go: the report shapes of a completed
// job, a running one as a table, and parameters that do not decode.
TEST_F(GenerateJobsTest, GetReportShapes) {
  // Starts with a newline, so a blank line separates it from the report. It follows reports that
  // have data; a completed job with empty params gets no link.
  const std::string link = "\nOpen report:\nhttps://api.velmora.test/apps/buzzmeter?resultJobId=" + std::string(kJobID) +
                           "\n";
  const std::string head = "Buzzmeter " + std::string(kJobID) + "\n";
  // The cases fix the order in which a report looks for its numbers. Top-level scores win over
  // analysis.scores (81 is printed, not 1). An empty scores object does not count, so
  // analysis.scores is used next, and that wins over the summary even when it holds no score that
  // can be printed.
  struct Case {
    std::string name;
    std::string status;
    std::string params;
    int code;
    std::string out;
  } cases[] = {
      {"top-level scores", "completed",
       R"({"scores":{"overall_score":81,"hook_score":7.0,"viral_potential":1e1,"sustain":64,"peak_second":3},
          "analysis":{"scores":{"overall_score":1}}})",
       0,
       head + "Scores:\n  Overall score: 81/100\n  Hook score: 7/100\n  Viral potential: 10/100\n  Sustain: 64%\n"
              "  Peak second: 3s\n" + link},
      {"analysis scores, engagement only", "completed",
       R"({"scores":{},"analysis":{"scores":{"brain_engagement":5},"summary":{"overall_score":9}}})", 0,
       head + "Scores:\n" + link},
      {"summary", "completed",
       R"({"analysis":{"summary":{"overall_score":72,"peak_score":0.125,"peak_second":4,"sustain_score":0.5},
          "regions":[{"title":"V1","values_by_frame":[0.5,1]}]},"vertexMapBinaryUrl":"u"})",
       0, head + "Overall score: 72/100\nPeak: 12% at 4s\nSustain: 50%\n" + link},
      {"empty params", "completed", "{}", 0, head + "Status: completed\nAnalysis: not available\n"},
      {"fractional score", "completed", R"({"scores":{"overall_score":80.5}})", 3, ""},
      {"scores not an object", "completed", R"({"scores":[1]})", 3, ""},
      {"running", "in_progress", R"({"scores":{"overall_score":81}})", 0,
       "ID                                    DATE  MODEL      STATUS       URL\n" + std::string(kJobID) +
           "  \xe2\x80\x94     Buzzmeter  in_progress  \xe2\x80\x94\n"},
  };
  // Number handling is part of the cases. 7.0 and 1e1 are accepted as the whole scores 7 and 10,
  // while 80.5 fails the decoding. Summary values are fractions shown as percentages: 0.125 gives
  // 12%, not 13%, and 0.5 gives 50%.
  for (const auto& c : cases) {
    // Each case sets a result_url, yet no expected output contains it: a completed Buzzmeter job
    // points to its report, and a running one shows a dash.
    f.transport->on("GET", kJobPath,
                    Reply::Json(200, job(c.status, "brain_activity",
                                         R"("result_url":"https://r/x","params":)" + c.params)));
    auto r = f.execute({"generate", "get", kJobID});
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    // A report that does not decode prints nothing on stdout, not even the heading, and the
    // message leaves out the detail of what was wrong.
    if (c.code == 3) {
      EXPECT_EQ(r.err, "Error: Failed to parse Buzzmeter params.\n") << c.name;
    }
  }
}

TEST_F(GenerateJobsTest, GetJSONTableAndRefusals) {
  f.transport->on("GET", kJobPath, Reply::Json(200, job("completed", "nano", R"("result_url":"https://r/1")")));
  auto r = f.execute({"generate", "get", kJobID});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ID                                    DATE  MODEL    STATUS     URL\n" + std::string(kJobID) +
                       "  \xe2\x80\x94     Model X  completed  https://r/1\n");
  auto j = f.execute({"generate", "get", kJobID, "--json"});
  EXPECT_NE(j.out.find("\"result_url\": \"https://r/1\""), std::string::npos) << j.out;

  // A malformed id is refused locally with code 3, as the request count at the end confirms.
  auto bad = f.execute({"generate", "get", "not-a-uuid"});
  EXPECT_EQ(bad.code, 3);
  EXPECT_EQ(bad.err, "Error: invalid id: not-a-uuid\n");
  // Neither word is a valid id, but the argument count is checked first: the exit code is 1 and
  // not the 3 of an invalid id.
  for (const char* sub : {"get", "wait"}) {
    auto two = f.execute({"generate", sub, "a", "b"});
    EXPECT_EQ(two.code, 1) << sub;
    EXPECT_EQ(two.err, "Error: accepts at most 1 arg(s), received 2\n") << sub;
  }
  // With no id the command prints its help and succeeds; it is not treated as a usage error.
  auto waitHelp = f.execute({"generate", "wait"});
  EXPECT_EQ(waitHelp.code, 0);
  EXPECT_NE(waitHelp.out.find("velmora generate wait <job_id> --quiet"), std::string::npos) << waitHelp.out;
  auto help = f.execute({"generate", "get"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("velmora generate get <job_id> --json"), std::string::npos);
  // Just the table and the --json call reached the service. The invalid id, the extra arguments
  // and the two help screens sent nothing.
  EXPECT_EQ(f.requests().size(), 2u);
}

// The record keeps the best link, the creation time with its fraction and
// the parameters as the service's decoder would re-encode them.
TEST(JobFromSDK, RecordFields) {
  // The two large or odd inputs matter most: 12345678901234567890 exceeds what a double holds
  // exactly and comes back as 12345678901234567000, and 1.0 and 2e0 lose their notation and become
  // 1 and 2. The upper-case id checks that ids are normalized.
  auto parsed = json::Unmarshal<sdk::api::Job>(R"({"id":"6F1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","status":"failed",
    "job_type":"nano","display_name":"Nano","created_at":"2026-03-01T12:30:00.25+01:00","result_url":null,
    "min_result_url":"","thumbnail_url":"https://t/1","params":{"z":1.0,"a":"<b>","n":[2e0,12345678901234567890]},
    "debug":{"x":1},"result_json":{"y":2}})");
  ASSERT_TRUE(parsed.has_value());
  Job j = jobFromSDK(sdk::Job(*parsed));
  // 12:30:00.25 at +01:00 is 11:30:00.25 UTC, hence 1772364600.25 seconds. Parameter keys are
  // sorted and angle brackets escaped. The empty min_result_url is skipped in favour of the
  // thumbnail, and debug and result_json are left out of the record.
  EXPECT_EQ(*json::Marshal(j), R"({"id":"6f1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3","status":"failed",)"
                               R"("display_name":"Nano","job_set_type":"nano","result_url":"https://t/1",)"
                               R"("created_at":1772364600.25,"params":{"a":"\u003cb\u003e","n":[2,12345678901234567000],"z":1}})");
  // A default job still yields a full record: an all-zero id, a creation time of 0 rather than the
  // year 1, and null parameters rather than {}.
  Job empty = jobFromSDK(sdk::Job());
  EXPECT_EQ(*json::Marshal(empty), R"({"id":"00000000-0000-0000-0000-000000000000","status":"","display_name":"",)"
                                   R"("job_set_type":"","result_url":"","created_at":0,"params":null})");
}

// Known API hosts map to fixed web hosts, production or development. Other hosts keep their scheme
// and port and lose path and query. An empty or unparsable address falls back to the production
// web host.
TEST(BuzzmeterReportURL, HostsAndOverride) {
  CommandFixture f;
  // Cuts off the scheme; the address must contain "://".
  auto host = [](std::string_view url) { return std::string(url.substr(url.find("://") + 3)); };
  const std::string web = std::string(buildsettings::WebAppHost());
  const std::string devWeb = std::string(buildsettings::DevWebAppHost());
  const std::string site = host(buildsettings::PublicSiteURL());
  // The first label of the public site's host. As the whole first label of an unknown host it is
  // dropped, and behind "dev-" it leaves "dev", which is what the two staging cases check.
  const std::string word = site.substr(0, site.find('.'));
  struct Case {
    std::string api;
    std::string want;
  } cases[] = {
      {std::string(buildsettings::PublicSiteURL()), "https://" + web},
      {std::string(buildsettings::GatewayOrigin()) + "/qel", "https://" + web},
      {"https://" + std::string(buildsettings::DevSiteHost()), "https://" + devWeb},
      {std::string(buildsettings::DevGatewayOrigin()) + "/qel", "https://" + devWeb},
      {"https://" + std::string(buildsettings::DevGatewayVariantHost()), "https://" + devWeb},
      {"https://" + word + ".staging.test/x?y=1", "https://staging.test"},
      {"http://dev-" + word + ".staging.test", "http://dev.staging.test"},
      {"http://127.0.0.1:8080/qel", "http://127.0.0.1:8080"},
      {"", "https://" + web},
      {"::bad", "https://" + web},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buzzmeterAppBaseURL(f.ctx, c.api), c.want) << c.api;
  }
  EXPECT_EQ(buzzmeterReportURL(f.ctx, "http://127.0.0.1:8080", "id-1"),
            "http://127.0.0.1:8080/apps/buzzmeter?resultJobId=id-1");
  // The variable overrides the API address completely. Its value is not parsed into parts: the
  // path and query stay, and trailing slashes are cut even at the end of a query.
  f.ctx.env.Set("VELMORA_APP_URL", "https://app.example.test/base?z=1//");
  EXPECT_EQ(buzzmeterAppBaseURL(f.ctx, "ignored"), "https://app.example.test/base?z=1");
  f.ctx.env.Set("VELMORA_APP_URL", "https://app.example.test//");
  // With the slashes cut, appending the report path gives a single slash between host and path.
  EXPECT_EQ(buzzmeterReportURL(f.ctx, "ignored", "id-1"), "https://app.example.test/apps/buzzmeter?resultJobId=id-1");
}

// Adds scripted status sequences, so a test can state what successive polls of the same job will
// see.
class GenerateWaitCommandTest : public GenerateJobsTest {
 protected:
  // Sets the replies for the polls in order. The extra fields go into completed replies alone;
  // earlier statuses carry no link. Passing an empty string makes a completed job with no result
  // at all.
  void statuses(const std::vector<std::string>& list, const std::string& completedFields = R"("result_url":"https://r/1")") {
    std::vector<Reply> replies;
    for (const auto& s : list) replies.push_back(Reply::Json(200, job(s, "nano", s == "completed" ? completedFields : "")));
    f.transport->on("GET", kJobPath, replies);
  }
};

// The progress line names the id as typed; --quiet and --json draw nothing.
TEST_F(GenerateWaitCommandTest, ProgressQuietAndJSON) {
  // Progress is meant for a terminal. Stderr is made one for all three runs, so the silence of
  // --quiet and --json below is due to those flags.
  f.ctx.stderrKind = {.terminal = true, .charDevice = true};
  // In upper case, to show that the line repeats the typed form while the polls are still answered
  // under the path built from kJobID.
  const std::string typed = "6F1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
  statuses({"queued", "completed"});
  auto r = f.execute({"generate", "wait", typed, "--interval", "10ms"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "https://r/1\n");
  // Each update starts with a carriage return and overwrites the one before. The last return and
  // the erase sequence clear the row, so no progress text stays on the screen. The [0s] holds as
  // long as the wait takes under a second.
  EXPECT_EQ(r.err, "\r" + typed + " queued [0s]\r" + typed + " completed [0s]\r\x1b[K");

  // The script is set again before each run, because the previous wait has already gone through
  // its replies.
  statuses({"queued", "completed"});
  auto quiet = f.execute({"generate", "wait", kJobID, "-q", "--interval", "10ms"});
  EXPECT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");

  statuses({"queued", "completed"});
  auto j = f.execute({"generate", "wait", kJobID, "--json", "--interval", "10ms"});
  EXPECT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.err, "");
  // With --json the whole job is printed instead of the bare link.
  EXPECT_TRUE(j.out.starts_with("{\n")) << j.out;
  EXPECT_NE(j.out.find("\"status\": \"completed\""), std::string::npos);
}

// A status far wider than the terminal is cut to one row: the line is not
// rewritten whole on every poll.
TEST_F(GenerateWaitCommandTest, ProgressLineFitsTheTerminal) {
  f.ctx.stderrKind = {.terminal = true, .charDevice = true};
  // The line is kept to 59 columns, one below the width, so the cursor does not wrap to a new row,
  // where a carriage return could no longer reach the start of the line.
  f.columns = 60;
  statuses({std::string(200000, 'x'), "completed"});
  auto r = f.execute({"generate", "wait", kJobID, "--interval", "10ms"});
  // Only the start of stderr is shown on failure, since a broken cut would put 200000 characters
  // in the message.
  ASSERT_EQ(r.code, 0) << r.err.substr(0, 200);
  // 36 columns of id, a blank, then 21 of the status and "…": 59 in all.
  EXPECT_EQ(r.err, "\r" + std::string(kJobID) + " " + std::string(21, 'x') + "\xe2\x80\xa6\r" + kJobID +
                       " completed [0s]\r\x1b[K");
}

// A time limit of 0 is the default limit, not an immediate time-out; a
// completed job without links prints its result_json; failures exit 3.
TEST_F(GenerateWaitCommandTest, TimeoutZeroResultsAndFailures) {
  // Needs three polls, so a limit of 0 taken literally would end the wait before the job
  // completes. The result is printed indented with its angle brackets as they are, unlike the
  // escaped ones in a job record.
  statuses({"queued", "in_progress", "completed"}, R"("result_json":{"text":"<hi>"})");
  auto r = f.execute({"generate", "wait", kJobID, "--timeout", "0", "--interval", "10ms"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"text\": \"<hi>\"\n}\n");

  // A failed job prints nothing on stdout even with --json, so a script must look at the exit code
  // and not expect a record.
  statuses({"queued", "failed"});
  auto failed = f.execute({"generate", "wait", kJobID, "--interval", "10ms", "--json"});
  EXPECT_EQ(failed.code, 3);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Error: job " + std::string(kJobID) + " ended with status \"failed\"\n");

  // Completed, but with neither link nor result_json: there is nothing to print, so the command
  // reports an error instead of succeeding with empty output.
  statuses({"completed"}, "");
  auto empty = f.execute({"generate", "wait", kJobID, "--interval", "10ms"});
  EXPECT_EQ(empty.code, 3);
  EXPECT_EQ(empty.err, "Error: Job ended with status \"completed\".\n");

  statuses({"queued"});
  auto late = f.execute({"generate", "wait", kJobID, "--interval", "10ms", "--timeout", "50ms"});
  EXPECT_EQ(late.code, 3);
  EXPECT_TRUE(late.err.starts_with("Error: timed out waiting for job " + std::string(kJobID))) << late.err;
}

// A time limit or an interval near the largest duration means "practically
// never": the limit does not end the wait at once, and the interval does not
// turn into a flood of polls.
TEST_F(GenerateWaitCommandTest, HugeDurationsDoNotWrap) {
  // The largest signed 64-bit count of nanoseconds, 2^63 - 1. Adding it to any positive clock
  // reading overflows, so a deadline computed plainly as now plus the limit could land in the
  // past.
  const std::string largest = "2562047h47m16.854775807s";
  struct Case {
    std::string timeout;  // "": a short limit, which ends the wait
    std::string interval;
    std::vector<std::string> statuses;
    int code;
    // The exact number of requests. With a huge interval it is 1: the first poll goes out at once
    // and the limit ends the wait before a second one.
    std::size_t polls;
  } cases[] = {
      {"", "2562047h", {"queued"}, 3, 1},
      {"", largest, {"queued"}, 3, 1},
      {"2562047h", "10ms", {"queued", "in_progress", "completed"}, 0, 3},
      {largest, "10ms", {"queued", "completed"}, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.timeout.empty() ? "a short limit" : c.timeout) + " " + c.interval);
    // One complete attempt that can be repeated: the retry below needs a fresh script and an empty
    // journal.
    auto run = [&](const std::string& timeout) {
      // Without this the count at the end would include requests from earlier cases or attempts.
      f.transport->clear_journal();
      statuses(c.statuses);
      return f.execute({"generate", "wait", kJobID, "--timeout", timeout, "--interval", c.interval});
    };
    auto r = run(c.timeout.empty() ? "50ms" : c.timeout);
    // A starved machine may reach a short limit before the first poll is
    // sent; the limit is made longer until that poll has been made.
    for (int ms = 200; c.timeout.empty() && f.requests().empty() && ms <= 12800; ms *= 4) {
      // Retries with 200, 800, 3200 and then 12800 ms, and stops as soon as a poll was recorded.
      // Cases with a huge limit do not come here.
      r = run(std::to_string(ms) + "ms");
    }
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code == 0) {
      EXPECT_EQ(r.out, "https://r/1\n");
    } else {
      // Just the beginning is compared; the cases with a short limit may end after different
      // limits because of the retries.
      EXPECT_TRUE(r.err.starts_with("Error: timed out waiting for job ")) << r.err;
    }
    EXPECT_EQ(f.requests().size(), c.polls);
  }
}

}  // namespace
}  // namespace velmora::cmd
