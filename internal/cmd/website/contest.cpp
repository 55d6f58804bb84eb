/*
 * Enters a website in the contest with the links given as --url. The flag values are trimmed and
 * blank ones dropped before anything is sent, then the reply's identifiers and links become a
 * single table row. The website id arrives through withWebsiteID, the links through an options
 * object shared with the flags.
 */
#include "internal/cmd/website/website.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

struct WebsiteContestOptions {
  std::vector<std::string> URLs;
};

errs::Err runWebsiteContest(Context& ctx, const std::string& id, const WebsiteContestOptions& opts) {
  // Neither the number of links nor their hosts are judged here: the service does.
  std::vector<std::string> urls;
  for (const auto& u : opts.URLs) {
    std::string trimmed = text::TrimSpace(u);
    if (!trimmed.empty()) urls.push_back(std::move(trimmed));
  }
  // Tested after trimming, because `--url " "` satisfies the required flag yet leaves nothing to
  // send.
  if (urls.empty()) return errs::New(errs::KindUserInput, "at least one --url is required");
  auto reply = callWebsites(ctx, [&](const sdk::WebsitesResource& w) {
    return w.ParticipateInContest(ctx.http, id, sdk::api::WebsiteContestParticipateRequest{.Urls = urls});
  });
  if (!reply) return reply.error();
  const auto& r = *reply;
  // The links the service returned, not those typed, fill one cell: a and b become "a, b", and an
  // absent list leaves it empty.
  std::string joined;
  for (const auto& u : r.Urls.value_or(std::vector<std::string>{})) {
    if (!joined.empty()) joined += ", ";
    joined += u;
  }
  return printWebsiteReply(ctx, r, {{"Submission ID"}, {"Contest ID"}, {"Website ID"}, {"URLs"}},
                           {{r.SubmissionId.String(), r.ContestId.String(), r.WebsiteId.String(), joined}});
}

void addWebsiteContest(cli::Command& group, Context& ctx) {
  // Shared with the Run callback, since the flag below stores through this object's address after
  // the function has returned.
  auto opts = std::make_shared<WebsiteContestOptions>();
  auto& cmd = group.AddCommand({
      .Use = "contest <website_id>",
      .Short = "Enter a website in the current app contest",
      .Long = "Enter the website in the current Velmora app contest, together with the social-media\n"
              "links promoting it. A website not yet on the community feed is published automatically\n"
              "by the entry \xe2\x80\x94 no separate `velmora website publish` needed; it just needs a live\n"
              "production deploy (run `velmora website deploy` first) and its page metadata filled.\n"
              "\n"
              "Pass one or more --url flags, each a social-media link (YouTube, X/Twitter, Instagram,\n"
              "or TikTok); any other host is rejected. There is a single active contest, so no contest\n"
              "id is needed. Re-running for the same website OVERWRITES its urls (use it to fix or add\n"
              "links) \xe2\x80\x94 it does not create a second entry.",
      .Example = "  velmora website contest <website_id> --url https://youtu.be/abc123 "
                 "--url https://x.com/me/status/123",
      .Args = cli::MaximumNArgs(1),
      .Run = withWebsiteID(
          ctx, [&ctx, opts](cli::Command&, const std::string& id) { return runWebsiteContest(ctx, id, *opts); }),
  });
  // The help literal is split before 10 because a hex escape takes in every hex digit that
  // follows; unsplit, the 10 would become part of the \x93 escape.
  cmd.Flags().StringArrayVar(&opts->URLs, "url", {},
                             "social-media link promoting the website (repeatable, 1\xe2\x80\x93" "10; "
                             "YouTube/X/Instagram/TikTok)");
  (void)cmd.MarkFlagRequired("url");
}

}  // namespace velmora::cmd
