// The report of the Buzzmeter app (job type "brain_activity"): its scores
// from the job's parameters and the link to the report in the web app.
#include <cstdio>
#include <ostream>

#include "internal/buildsettings/buildsettings.hpp"
#include "internal/cmd/shared/decode.hpp"
#include "internal/cmd/shared/job_record.hpp"
#include "internal/http/url.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

namespace {

// Each score is optional so that a missing value can be told from a real 0 and left out of the
// report.
struct BrainActivityScores {
  std::optional<std::int64_t> OverallScore, BrainEngagement, HookScore, ViralPotential, Sustain, PeakSecond;

  // Tests presence, not value: a score of 0 counts, while a record with no scores lets brainScores
  // try the next source.
  bool any() const { return OverallScore || BrainEngagement || HookScore || ViralPotential || Sustain || PeakSecond; }
  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (auto e = checkRecord(c, v)) return e;
    // The list is built first, so every key is decoded before the loop looks at the results; the
    // first error in list order is returned.
    for (auto e : {decodeKey(c, v, "overall_score", OverallScore), decodeKey(c, v, "brain_engagement", BrainEngagement),
                   decodeKey(c, v, "hook_score", HookScore), decodeKey(c, v, "viral_potential", ViralPotential),
                   decodeKey(c, v, "sustain", Sustain), decodeKey(c, v, "peak_second", PeakSecond)}) {
      if (e) return e;
    }
    return nullptr;
  }
};

struct BrainActivityRegion {
  std::string Title, Label;
  std::vector<double> ValuesByFrame;
  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (auto e = checkRecord(c, v)) return e;
    for (auto e : {decodeKey(c, v, "title", Title), decodeKey(c, v, "label", Label),
                   decodeKey(c, v, "values_by_frame", ValuesByFrame)}) {
      if (e) return e;
    }
    return nullptr;
  }
};

// Plain numbers, unlike the optional scores: an absent key leaves 0, which the fallback report
// prints as such.
struct BrainActivitySummary {
  std::int64_t OverallScore = 0;
  double PeakScore = 0;
  std::int64_t PeakSecond = 0;
  double SustainScore = 0;
  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (auto e = checkRecord(c, v)) return e;
    for (auto e : {decodeKey(c, v, "overall_score", OverallScore), decodeKey(c, v, "peak_score", PeakScore),
                   decodeKey(c, v, "peak_second", PeakSecond), decodeKey(c, v, "sustain_score", SustainScore)}) {
      if (e) return e;
    }
    return nullptr;
  }
};

struct BrainActivityAnalysis {
  std::vector<BrainActivityRegion> Regions;
  BrainActivitySummary Summary;
  std::optional<BrainActivityScores> Scores;
  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (auto e = checkRecord(c, v)) return e;
    for (auto e : {decodeKey(c, v, "regions", Regions), decodeKey(c, v, "summary", Summary), decodeKey(c, v, "scores", Scores)}) {
      if (e) return e;
    }
    return nullptr;
  }
};

// Scores may sit at the top level or inside Analysis; brainScores chooses between them.
struct BrainActivityParams {
  std::optional<BrainActivityAnalysis> Analysis;
  std::optional<BrainActivityScores> Scores;
  std::string VertexMapBinaryURL;
  std::string BrainExampleURL;
  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (auto e = checkRecord(c, v)) return e;
    for (auto e : {decodeKey(c, v, "analysis", Analysis), decodeKey(c, v, "scores", Scores),
                   decodeKey(c, v, "vertexMapBinaryUrl", VertexMapBinaryURL),
                   decodeKey(c, v, "brain_example_url", BrainExampleURL)}) {
      if (e) return e;
    }
    return nullptr;
  }
};

// Top-level scores win over those in the analysis, and an empty record counts as absent. The
// pointer refers into p, so it is valid only while p lives. Null means no score was found in
// either place.
const BrainActivityScores* brainScores(const BrainActivityParams& p) {
  if (p.Scores && p.Scores->any()) return &*p.Scores;
  if (p.Analysis && p.Analysis->Scores && p.Analysis->Scores->any()) return &*p.Analysis->Scores;
  return nullptr;
}

// Expects a share, not a percentage: 0.734 gives "73%", with no decimals.
std::string percent(double share) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f%%", share * 100);
  return buf;
}

// A null s requires p.Analysis to be set, because the summary is read from it unchecked;
// printBrainActivityJob returns earlier when both are missing.
void printBrainActivityScores(Context& ctx, const BrainActivityParams& p, const BrainActivityScores* s) {
  if (s) {
    ctx.out << "Scores:\n";
    if (s->OverallScore) ctx.out << "  Overall score: " << *s->OverallScore << "/100\n";
    if (s->HookScore) ctx.out << "  Hook score: " << *s->HookScore << "/100\n";
    if (s->ViralPotential) ctx.out << "  Viral potential: " << *s->ViralPotential << "/100\n";
    // Already a whole percentage here, whereas SustainScore in the summary is a share: 73 and 0.73
    // both print as 73%.
    if (s->Sustain) ctx.out << "  Sustain: " << *s->Sustain << "%\n";
    if (s->PeakSecond) ctx.out << "  Peak second: " << *s->PeakSecond << "s\n";
    return;
  }
  const BrainActivitySummary& sum = p.Analysis->Summary;
  ctx.out << "Overall score: " << sum.OverallScore << "/100\n";
  ctx.out << "Peak: " << percent(sum.PeakScore) << " at " << sum.PeakSecond << "s\n";
  ctx.out << "Sustain: " << percent(sum.SustainScore) << "\n";
}

errs::Err printBrainActivityJob(Context& ctx, const Job& job, std::string_view apiURL) {
  BrainActivityParams p;
  // Empty parameters are not an error: p stays at its defaults and the report says the analysis is
  // not available.
  if (!job.Params.text.empty()) {
    auto v = json::Parse(job.Params.text);
    errs::Err err = v ? nullptr : v.error();
    if (!err) {
      json::DecodeContext c(json::Mode::Lenient);
      err = p.decode(c, *v);
    }
    // Returns before anything is written, so a failed parse leaves no half-printed report.
    if (err) return errs::Wrap(errs::KindAPI, "Failed to parse Buzzmeter params.", err);
  }
  ctx.out << "Buzzmeter " << job.ID << "\n";
  const BrainActivityScores* scores = brainScores(p);
  // Scores alone are enough for a report, and so is an analysis without scores, through its
  // summary.
  if (!p.Analysis && !scores) {
    ctx.out << "Status: " << text::TerminalText(job.Status) << "\nAnalysis: not available\n";
    return nullptr;
  }
  printBrainActivityScores(ctx, p, scores);
  ctx.out << "\nOpen report:\n" << text::TerminalText(buzzmeterReportURL(ctx, apiURL, job.ID)) << "\n";
  return nullptr;
}

std::string hostOf(std::string_view url) {
  auto u = http::Parse(url);
  return u ? u->Host : "";
}

std::string trimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Maps an API host to the web app's host. Known hosts are matched exactly first, then by prefix,
// and an unknown host is returned unchanged.
std::string webAppHost(const std::string& host) {
  const std::string publicHost = hostOf(buildsettings::PublicSiteURL());
  // Must come before the prefix rules: if the public host were "site.example", it would itself
  // start with "site." and be cut down to "example".
  if (host == publicHost || host == hostOf(buildsettings::GatewayOrigin())) {
    return std::string(buildsettings::WebAppHost());
  }
  if (host == buildsettings::DevSiteHost() || host == hostOf(buildsettings::DevGatewayOrigin()) ||
      host == buildsettings::DevGatewayVariantHost()) {
    return std::string(buildsettings::DevWebAppHost());
  }
  // Takes the first label of the public host, "site" in that example. An empty label is excluded
  // below, since it would match hosts that begin with a dot.
  const std::string word = publicHost.substr(0, publicHost.find('.'));
  // Drops the label and its dot: "site.foo.test" becomes "foo.test".
  if (!word.empty() && host.starts_with(word + ".")) return host.substr(word.size() + 1);
  // The 5 covers "dev-" and the dot after the label: "dev-site.foo.test" becomes "dev.foo.test".
  if (!word.empty() && host.starts_with("dev-" + word + ".")) return "dev." + host.substr(word.size() + 5);
  return host;
}

}  // namespace

// Only a completed job gets the report; one of this type that is still running or has failed is
// shown in the ordinary table.
errs::Err printGenerationJob(Context& ctx, const Job& job, std::string_view apiURL) {
  if (job.JobSetType == "brain_activity" && job.Status == "completed") return printBrainActivityJob(ctx, job, apiURL);
  return printJobTable(ctx, {job});
}

std::string buzzmeterAppBaseURL(const Context& ctx, std::string_view apiURL) {
  // The environment variable overrides everything derived from apiURL and is used as given, apart
  // from trailing slashes.
  if (std::string app = ctx.Getenv("VELMORA_APP_URL"); !app.empty()) return trimTrailingSlashes(std::move(app));
  auto u = http::Parse(apiURL);
  // Without a usable API host there is nothing to map, so the built-in web app host is used.
  if (!u || u->Host.empty()) return "https://" + std::string(buildsettings::WebAppHost());
  return (u->Scheme.empty() ? std::string("https") : u->Scheme) + "://" + webAppHost(u->Host);
}

std::string buzzmeterReportURL(const Context& ctx, std::string_view apiURL, std::string_view jobID) {
  auto u = http::Parse(trimTrailingSlashes(buzzmeterAppBaseURL(ctx, apiURL)) + "/apps/buzzmeter");
  if (!u) return "";
  http::Values q = http::Query(*u);
  // Set through the query values so that Encode escapes the ID where needed.
  q.Set("resultJobId", std::string(jobID));
  u->RawQuery = q.Encode();
  return u->String();
}

}  // namespace velmora::cmd
