/*
 * Drives the command-line layer from the outside: word lists go into Execute or Find, and the
 * checks look at the returned error, the command reached, the flag variables and the two captured
 * streams. The tables that run against DemoTree build a fresh tree for each case, because parsing
 * leaves values and changed marks behind on the flags. The value tests call the parsers, the
 * duration formatter and Quote directly and compare exact results. The deferral test has its own
 * small tree that logs which parts were built and in what order.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "internal/cli/cli.hpp"

namespace velmora::cli {
namespace {

using Words = std::vector<std::string>;
using namespace std::chrono_literals;

// A small tree shaped like the real one: a root with persistent flags, a
// group with an alias, commands with count rules, a raw-word command and a
// command with every kind of flag.
struct DemoTree {
  Command root{{.Use = "velmora"}};
  bool json = false;
  // Stays empty when no recorded action ran, which is how the error and help tests prove that
  // nothing was executed.
  std::string ran;  // command path of the action that ran
  Words got;        // the words it received
  std::string prompt, name;
  std::int64_t port = 0;
  Duration timeout = 3s;
  // Starts with the same value as the flag's default below, so a test can tell "replaced by the
  // first use" from "appended to the default".
  Words tags{"default"}, tagArray;
  bool force = false;
  std::ostringstream out, err;

  // The action captures this, so a DemoTree must stay where it was built while its commands can
  // still run. The tests keep it as a local and do not move or copy it.
  RunFunc record() {
    return [this](Command& c, const Words& args) -> errs::Err {
      ran = c.CommandPath();
      got = args;
      return nullptr;
    };
  }

  // The references returned by AddCommand stay usable while more siblings are added, because each
  // parent holds its children through unique_ptr and only the pointers move when the list grows.
  DemoTree() {
    root.PersistentFlags().BoolVar(&json, "json", false, "print raw JSON responses");
    root.PersistentFlags().Bool("no-color", false, "disable color output");

    Command& website = root.AddCommand({.Use = "website", .Aliases = {"websites"}, .Short = "Manage websites"});
    website.AddCommand({.Use = "list", .Short = "List websites", .Args = NoArgs(), .Run = record()});
    Command& deploy = website.AddCommand({.Use = "deploy [website]", .Short = "Deploy", .Run = record()});
    deploy.Flags().String("env", "", "deprecated: ignored");
    // EXPECT is used here rather than ASSERT, since the ASSERT macros return from the enclosing
    // function and do not compile in a constructor.
    EXPECT_EQ(deploy.Flags().MarkDeprecated("env", "the preview stage was removed"), nullptr);

    Command& project = root.AddCommand({.Use = "project", .Short = "Manage projects"});
    project.AddCommand({.Use = "get <project_id>", .Short = "Show a project", .Args = ExactArgs(1), .Run = record()});

    Command& generate = root.AddCommand({.Use = "generate", .Short = "Generate"});
    generate.AddCommand({.Use = "get [job_id]", .Short = "Show a job", .Args = MaximumNArgs(1), .Run = record()});
    generate.AddCommand({.Use = "create", .Short = "Create a job", .DisableFlagParsing = true, .Run = record()});

    // Must stay the fourth command added to the root: the tests reach it as Commands()[3]. The
    // built-in help and completion commands are appended later, so they do not shift that index.
    Command& opts = root.AddCommand({.Use = "opts", .Short = "Every kind of flag", .Run = record()});
    opts.Flags().StringVar(&prompt, "prompt", "", "prompt text");
    opts.Flags().StringVarP(&name, "name", 'n', "", "a name");
    opts.Flags().IntVar(&port, "port", 0, "a port");
    opts.Flags().DurationVar(&timeout, "timeout", 3s, "how long");
    opts.Flags().StringSliceVar(&tags, "tags", {"default"}, "comma-separated tags");
    opts.Flags().StringArrayVar(&tagArray, "tag", {}, "one tag per use");
    opts.Flags().BoolVarP(&force, "force", 'f', false, "force");
    opts.Flags().Bool("a", false, "a");
    opts.Flags().Bool("b", false, "b");
    // The marks come after the definitions because marking looks the flag up first. The last line
    // of this block checks that an undefined name is refused.
    EXPECT_EQ(opts.MarkFlagRequired("prompt"), nullptr);
    EXPECT_EQ(opts.MarkFlagsMutuallyExclusive({"a", "b"}), nullptr);
    EXPECT_NE(opts.MarkFlagRequired("missing"), nullptr);
  }

  // Execute stores pointers to both streams in the root, which works here because the tree and its
  // streams live in the same object.
  ExecResult run(const Words& args) { return Execute(root, args, out, err); }
};

// Each row fails at one particular stage, so the words before that point must be good. The
// exclusive-flags row has to pass --prompt, since the required check runs before it, while the
// "-n" row needs no prompt because parsing fails earlier. "projcet" is two edits from "project"
// and gets a suggestion; "gen" gets one as a prefix of "generate"; "bogus" is three edits from
// "opts", one too many.
TEST(CliErrors, ExactMessagesAndNothingPrinted) {
  struct Case {
    Words args;
    std::string want;
    // Execute hands back the command it had reached even when it fails. An unknown first word
    // stays with the root, while a bad flag or count belongs to the command that was found.
    std::string command;  // command path the error belongs to
  } cases[] = {
      {{"project", "get"}, "accepts 1 arg(s), received 0", "velmora project get"},
      {{"project", "get", "a", "b"}, "accepts 1 arg(s), received 2", "velmora project get"},
      {{"generate", "get", "a", "b"}, "accepts at most 1 arg(s), received 2", "velmora generate get"},
      {{"website", "list", "x"}, "unknown command \"x\" for \"velmora website list\"", "velmora website list"},
      {{"bogus"}, "unknown command \"bogus\" for \"velmora\"", "velmora"},
      {{"--json", "bogus", "x"}, "unknown command \"bogus\" for \"velmora\"", "velmora"},
      {{"projcet"}, "unknown command \"projcet\" for \"velmora\"\n\nDid you mean this?\n  project", "velmora"},
      {{"gen"}, "unknown command \"gen\" for \"velmora\"\n\nDid you mean this?\n  generate", "velmora"},
      {{"opts"}, "required flag(s) \"prompt\" not set", "velmora opts"},
      {{"opts", "--prompt", "p", "--a", "--b"},
       "if any flags in the group [a b] are set none of the others can be; [a b] were all set", "velmora opts"},
      {{"opts", "--prompt", "p", "--port", "abc"},
       "invalid argument \"abc\" for \"--port\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax",
       "velmora opts"},
      {{"opts", "--prompt", "p", "--timeout", "10"},
       "invalid argument \"10\" for \"--timeout\" flag: time: missing unit in duration \"10\"", "velmora opts"},
      {{"opts", "-n"}, "flag needs an argument: 'n' in -n", "velmora opts"},
      {{"opts", "--name"}, "flag needs an argument: --name", "velmora opts"},
      {{"opts", "--nope"}, "unknown flag: --nope", "velmora opts"},
      {{"opts", "-z"}, "unknown shorthand flag: 'z' in -z", "velmora opts"},
      {{"opts", "-fz"}, "unknown shorthand flag: 'z' in -z", "velmora opts"},
      {{"opts", "--prompt", "p", "-fn"}, "flag needs an argument: 'n' in -n", "velmora opts"},
      {{"opts", "---x"}, "bad flag syntax: ---x", "velmora opts"},
      {{"opts", "--json=maybe"},
       "invalid argument \"maybe\" for \"--json\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax",
       "velmora opts"},
      {{"opts", "-f=maybe"},
       "invalid argument \"maybe\" for \"-f, --force\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax",
       "velmora opts"},
      {{"opts", "--prompt", "p", "--tags", "a\"b"},
       "invalid argument \"a\\\"b\" for \"--tags\" flag: parse error on line 1, column 2: bare \" in non-quoted-field",
       "velmora opts"},
  };
  for (const auto& c : cases) {
    DemoTree t;
    auto r = t.run(c.args);
    // Has to be an ASSERT, because the next line dereferences the error.
    ASSERT_NE(r.err, nullptr) << c.want;
    EXPECT_EQ(r.err->text(), c.want);
    EXPECT_EQ(r.command->CommandPath(), c.command) << c.want;
    EXPECT_EQ(t.ran, "") << c.want;
    // Reporting is left to the caller of Execute: a failed run returns its message and writes to
    // neither stream.
    EXPECT_EQ(t.out.str(), "") << c.want;
    EXPECT_EQ(t.err.str(), "") << c.want;
  }
}

// Runs successful command lines and compares the action that ran, the positional words it got and
// the flag variables. The lambda in a row checks what only that row sets.
TEST(CliParse, FlagsAndPositionals) {
  struct Case {
    Words args;
    std::string ran;
    Words got;
    std::function<void(DemoTree&)> check;
  } cases[] = {
      // A persistent flag before, between and after the command words.
      {{"--json", "project", "get", "x"}, "velmora project get", {"x"}, [](DemoTree& t) { EXPECT_TRUE(t.json); }},
      {{"project", "--json", "get", "x"}, "velmora project get", {"x"}, [](DemoTree& t) { EXPECT_TRUE(t.json); }},
      {{"project", "get", "x", "--json"}, "velmora project get", {"x"}, [](DemoTree& t) { EXPECT_TRUE(t.json); }},
      {{"websites", "list"}, "velmora website list", {}, nullptr},
      {{"opts", "--prompt", "p", "--json=false"}, "velmora opts", {},
       [](DemoTree& t) {
         EXPECT_FALSE(t.json);
         // The value given equals the default, so only Changed can show that the flag was on the
         // command line.
         EXPECT_TRUE(t.root.Commands()[3]->Changed("json"));
       }},
      // An explicitly empty value counts as given.
      {{"opts", "--prompt", ""}, "velmora opts", {},
       [](DemoTree& t) {
         EXPECT_EQ(t.prompt, "");
         EXPECT_TRUE(t.root.Commands()[3]->Changed("prompt"));
         // Changed belongs to one flag: giving --prompt must not mark --port.
         EXPECT_FALSE(t.root.Commands()[3]->Changed("port"));
       }},
      {{"opts", "--prompt=", "--port", "0"}, "velmora opts", {},
       [](DemoTree& t) { EXPECT_TRUE(t.root.Commands()[3]->Changed("port")); }},
      // "--" ends the flags.
      {{"opts", "--prompt", "p", "--", "--port", "5", "-f"}, "velmora opts", {"--port", "5", "-f"},
       [](DemoTree& t) {
         // After "--" the words --port, 5 and -f arrive as positionals, so the flags they resemble
         // keep their defaults.
         EXPECT_EQ(t.port, 0);
         EXPECT_FALSE(t.force);
       }},
      // A value flag takes the next word whatever it begins with.
      {{"opts", "--prompt", "-x", "--name", "--port"}, "velmora opts", {},
       [](DemoTree& t) {
         // Both words that look like flags are swallowed as values: --prompt takes "-x" and --name
         // takes "--port". No port is parsed and no positional is left over.
         EXPECT_EQ(t.prompt, "-x");
         EXPECT_EQ(t.name, "--port");
       }},
      {{"opts", "--prompt", "p", "-n", "-v", "pos"}, "velmora opts", {"pos"},
       [](DemoTree& t) { EXPECT_EQ(t.name, "-v"); }},
      {{"opts", "--prompt", "p", "-fnval"}, "velmora opts", {},
       [](DemoTree& t) {
         // In "-fnval" the boolean f uses up one letter and parsing goes on with "nval"; n needs a
         // value and takes the rest of the word, "val".
         EXPECT_TRUE(t.force);
         EXPECT_EQ(t.name, "val");
       }},
      {{"opts", "--prompt", "p", "-n=v2", "-", "a"}, "velmora opts", {"-", "a"},
       [](DemoTree& t) { EXPECT_EQ(t.name, "v2"); }},
      {{"opts", "--prompt", "p", "--port", "0x10", "--timeout", "1h30m"}, "velmora opts", {},
       [](DemoTree& t) {
         // The 0x prefix selects base 16, so "0x10" is 16, and "1h30m" adds up to 90 minutes.
         EXPECT_EQ(t.port, 16);
         EXPECT_EQ(t.timeout, 90min);
       }},
      // Lists: the first use replaces the default; a comma list keeps quoted commas.
      {{"opts", "--prompt", "p", "--tags", "a,\"b,c\"", "--tags", "d", "--tag", "x,y", "--tag", "z"}, "velmora opts", {},
       [](DemoTree& t) {
         // The first --tags drops "default" and stores "a" and "b,c"; the second appends "d". The
         // --tag flag does not split, so "x,y" stays one element.
         EXPECT_EQ(t.tags, (Words{"a", "b,c", "d"}));
         EXPECT_EQ(t.tagArray, (Words{"x,y", "z"}));
       }},
      {{"opts", "--prompt", "p"}, "velmora opts", {},
       [](DemoTree& t) {
         // With no --tags or --timeout on the line the defaults survive the parse untouched.
         EXPECT_EQ(t.tags, Words{"default"});
         EXPECT_EQ(t.timeout, 3s);
       }},
      // Raw-word commands get every word after the command path.
      {{"generate", "create", "x", "--json", "-h", "--a", "b"}, "velmora generate create",
       {"x", "--json", "-h", "--a", "b"}, [](DemoTree& t) { EXPECT_FALSE(t.json); }},
      {{"--json", "generate", "create", "--", "y"}, "velmora generate create", {"--json", "--", "y"}, nullptr},
      // A group below the root ignores words that are no command.
  };
  for (const auto& c : cases) {
    DemoTree t;
    auto r = t.run(c.args);
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    // The streamed text() call is evaluated only when the assertion fails, so a null error is not
    // dereferenced on success.
    ASSERT_EQ(r.err, nullptr) << label << ": " << r.err->text();
    EXPECT_EQ(t.ran, c.ran) << label;
    EXPECT_EQ(t.got, c.got) << label;
    // Rows with nothing more to check pass nullptr, which leaves the function empty.
    if (c.check) c.check(t);
    EXPECT_EQ(t.out.str(), "") << label;
  }
}

// Help counts as success from several routes: a group without an action, a group given an unknown
// word, the help flags and the help command. "project get --help a b" has one word too many for
// its count rule, yet still shows help because the flag is looked at before the rule.
TEST(CliHelp, GroupsHelpFlagsAndHelpCommand) {
  struct Case {
    Words args;
    // For the help command this is "velmora help" itself, the command that ran, even though the
    // text printed describes another one.
    std::string command;     // whose help is shown
    std::string contains;    // a line of that help
  } cases[] = {
      {{"website"}, "velmora website", "  velmora website [command]"},
      {{"website", "bogus"}, "velmora website", "Available Commands:"},
      {{"project", "get", "-h"}, "velmora project get", "  velmora project get <project_id> [flags]"},
      {{"project", "get", "--help", "a", "b"}, "velmora project get", "help for get"},
      {{"help", "project", "get"}, "velmora help", "  velmora project get <project_id> [flags]"},
      {{"help"}, "velmora help", "  velmora [command]"},
      {{"help", "nothing"}, "velmora help", "Unknown help topic \"nothing\""},
  };
  for (const auto& c : cases) {
    DemoTree t;
    auto r = t.run(c.args);
    EXPECT_EQ(r.err, nullptr) << c.command;
    EXPECT_EQ(r.command->CommandPath(), c.command);
    EXPECT_EQ(t.ran, "") << c.command;
    EXPECT_NE(t.out.str().find(c.contains), std::string::npos) << t.out.str();
    EXPECT_EQ(t.err.str(), "");
  }

  DemoTree t;
  t.run({"help"});
  const std::string rootHelp = t.out.str();
  // Names are padded to at least eleven characters and followed by one more space, so "help" has
  // eight spaces before its description.
  EXPECT_NE(rootHelp.find("  help        Help about any command"), std::string::npos) << rootHelp;
  EXPECT_EQ(rootHelp.find("completion"), std::string::npos) << "completion is hidden";
  EXPECT_NE(rootHelp.find("--no-color"), std::string::npos);

  DemoTree d;
  d.run({"website", "deploy", "--help"});
  EXPECT_EQ(d.out.str().find("--env"), std::string::npos) << "deprecated flags are hidden";
}

// Hidden commands are left out of listings and of the generated script but are still found by
// name. The script check also shows that both spellings of a group share one branch and that
// children come before flags, in the order they were added.
TEST(CliHelp, CompletionIsHiddenButRuns) {
  DemoTree t;
  auto r = t.run({"completion", "bash"});
  ASSERT_EQ(r.err, nullptr);
  const std::string script = t.out.str();
  EXPECT_NE(script.find("complete -o default -F __velmora_complete velmora"), std::string::npos);
  EXPECT_NE(script.find("\" website\"|\" websites\") words=\"list deploy"), std::string::npos) << script;
  EXPECT_EQ(script.find("\" completion\""), std::string::npos);
}

// The flag still takes "prod" as its value, so only "site" reaches the action. The notice goes to
// the error stream, which keeps the normal output clean for programs that read it.
TEST(CliFlags, DeprecatedFlagWarnsWithItsNotice) {
  DemoTree t;
  auto r = t.run({"website", "deploy", "--env", "prod", "site"});
  ASSERT_EQ(r.err, nullptr);
  EXPECT_EQ(t.got, Words{"site"});
  EXPECT_EQ(t.err.str(), "Flag --env has been deprecated, the preview stage was removed\n");
  EXPECT_EQ(t.out.str(), "");
}

TEST(CliFlags, HiddenFlagParsesButIsNotListed) {
  DemoTree t;
  Command& opts = *t.root.Commands()[3];
  // The reference refers to the storage the flag writes to, so it is read again after the run to
  // see the parsed value.
  bool& secret = opts.Flags().Bool("secret", false, "not for help");
  ASSERT_EQ(opts.Flags().MarkHidden("secret"), nullptr);
  ASSERT_EQ(t.run({"opts", "--prompt", "p", "--secret"}).err, nullptr);
  EXPECT_TRUE(secret);
  std::ostringstream help;
  // Asks the command for its help directly, which is independent of the streams given to Execute.
  opts.PrintHelp(help);
  EXPECT_EQ(help.str().find("secret"), std::string::npos);
  EXPECT_NE(help.str().find("--timeout duration"), std::string::npos) << help.str();
  EXPECT_NE(help.str().find("(default 3s)"), std::string::npos) << help.str();
}

// Covers both directions of duration text. "0" is the one number accepted here without a unit, and
// digits are enough on either side of the point, so ".5s" and "1.s" parse while ".s" does not.
// "1h2m3.5s" is 3600 + 120 + 3.5 seconds, or 3723500 milliseconds.
TEST(CliValues, Durations) {
  struct Case {
    std::string in;
    Duration want;
  } ok[] = {
      {"10m", 10min},  {"1h30m", 90min}, {"1.5s", 1500ms}, {"500ms", 500ms},       {"-1s", -1s},
      {"0", 0s},       {"+2h", 2h},      {".5s", 500ms},   {"1h2m3.5s", 3723500ms}, {"1us", 1us},
      {"1µs", 1us},    {"3ns", 3ns},     {"1.s", 1s},
  };
  for (const auto& c : ok) {
    auto d = ParseDuration(c.in);
    ASSERT_TRUE(d.has_value()) << c.in << ": " << d.error()->text();
    EXPECT_EQ(*d, c.want) << c.in;
  }
  // "9999999999h" is well formed but exceeds a signed 64-bit count of nanoseconds, which ends near
  // 2562047 hours, and is reported as invalid. In these messages the bytes of a non-ASCII unit are
  // escaped one by one, unlike in Quote, which keeps a printable "é".
  struct Bad {
    std::string in, want;
  } bad[] = {
      {"10", "time: missing unit in duration \"10\""},
      {"", "time: invalid duration \"\""},
      {"1x", "time: unknown unit \"x\" in duration \"1x\""},
      {"s", "time: invalid duration \"s\""},
      {".s", "time: invalid duration \".s\""},
      {"-", "time: invalid duration \"-\""},
      {"9999999999h", "time: invalid duration \"9999999999h\""},
      {"1é", "time: unknown unit \"\\xc3\\xa9\" in duration \"1\\xc3\\xa9\""},
  };
  for (const auto& c : bad) {
    auto d = ParseDuration(c.in);
    ASSERT_FALSE(d.has_value()) << c.in;
    EXPECT_EQ(d.error()->text(), c.want);
  }
  // Once a larger unit is shown the smaller ones follow even when zero, so two minutes is "2m0s".
  // Values under a second switch to a smaller unit. Duration::min() has no positive counterpart in
  // 64 bits, so formatting it cannot rely on plain negation.
  struct Fmt {
    Duration d;
    std::string want;
  } fmt[] = {
      {2min, "2m0s"}, {90s, "1m30s"}, {45s, "45s"}, {1h, "1h0m0s"}, {0s, "0s"}, {1500ms, "1.5s"},
      {500ms, "500ms"}, {1us, "1µs"}, {1ns, "1ns"}, {-1s, "-1s"}, {3723500ms, "1h2m3.5s"},
      {Duration::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : fmt) EXPECT_EQ(FormatDuration(c.d), c.want);
}

// Integers choose their base by prefix: "010" is octal 8, and "08" is refused because 8 is not an
// octal digit. Underscores may stand between digits but not at either end.
TEST(CliValues, IntegersBooleansAndLists) {
  struct IntCase {
    std::string in;
    std::int64_t want;
  } ints[] = {{"42", 42}, {"-5", -5}, {"0x1F", 31}, {"010", 8}, {"0o17", 15}, {"0b101", 5}, {"1_000", 1000},
              {"-9223372036854775808", INT64_MIN}, {"0", 0}};
  for (const auto& c : ints) {
    auto v = ParseInt(c.in);
    ASSERT_TRUE(v.has_value()) << c.in;
    EXPECT_EQ(*v, c.want) << c.in;
  }
  for (std::string bad : {"", "abc", "1_", "_1", "08", "1.5", "+", "0x"}) {
    auto v = ParseInt(bad);
    ASSERT_FALSE(v.has_value()) << bad;
    EXPECT_EQ(v.error()->text(), "strconv.ParseInt: parsing " + Quote(bad) + ": invalid syntax");
  }
  // This is INT64_MAX plus one, so its magnitude still fits an unsigned 64-bit number. The next
  // value does not fit even that, which checks overflow while the digits are being accumulated as
  // well as at the final limit.
  EXPECT_EQ(ParseInt("9223372036854775808").error()->text(),
            "strconv.ParseInt: parsing \"9223372036854775808\": value out of range");
  EXPECT_EQ(ParseInt("99999999999999999999").error()->text(),
            "strconv.ParseInt: parsing \"99999999999999999999\": value out of range");

  for (std::string t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBool(t), true) << t;
  for (std::string f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(ParseBool(f), false) << f;
  EXPECT_FALSE(ParseBool("yes").has_value());

  // Quotes protect commas and line breaks, and a doubled quote inside a quoted field stands for
  // one quote. Empty fields are kept, so a lone comma gives two empty strings.
  struct CSVCase {
    std::string in;
    std::vector<std::string> want;
  } csv[] = {{"a,\"b,c\"", {"a", "b,c"}}, {"a", {"a"}}, {"a,,b", {"a", "", "b"}}, {"\"a\"\"b\"", {"a\"b"}},
             {"\"x\ny\"", {"x\ny"}}, {",", {"", ""}}};
  for (const auto& c : csv) {
    auto v = ParseCSV(c.in);
    ASSERT_TRUE(v.has_value()) << c.in << ": " << v.error()->text();
    EXPECT_EQ(*v, c.want) << c.in;
  }
  // A stray quote, an unterminated field and a line break are refused
  // rather than cut short.
  for (std::string bad : {"a\"b", "\"a", "\"a\"b", "a\nb"}) EXPECT_FALSE(ParseCSV(bad).has_value()) << bad;
}

TEST(CliValues, GoQuoting) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"bogus", "\"bogus\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n", "\"tab\\there\\n\""},
      {"\x1b[31m", "\"\\x1b[31m\""},
      {"\x7f", "\"\\x7f\""},
      {"héllo ✓", "\"héllo ✓\""},
      {"\xff", "\"\\xff\""},
      {"\xe2\x80\xae", "\"\\u202e\""},
      {"\xc2\x85", "\"\\u0085\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

// Deferred parts are built only when their command is reached, in the
// order given, and help and lookups see them as if they had been there.
TEST(CliDefer, PartsAreBuiltOnFirstNeedInOrder) {
  struct Tree {
    // The root needs an action of its own here. Without one a bare "--version" would fall through
    // to help, which lists the subcommands and so would build them.
    Command root{{.Use = "velmora", .Run = [](Command&, const Words&) -> errs::Err { return nullptr; }}};
    Words built;
    std::string ran;
    std::string workspace;
    std::ostringstream out, err;

    Tree() {
      root.Flags().Bool("version", false, "print build info");
      // Building has two levels: this part creates the groups, and each group then defers its own
      // content. Looking up r.Child("project") inside it compares names only, so that does not set
      // off the group's parts.
      root.DeferCommands([this](Command& r) {
        built.push_back("families");
        Command& group = r.AddCommand({.Use = "project", .Short = "Manage projects"});
        group.Defer([this](Command& g) {
          built.push_back("project");
          // The flag exists only once the project part has run, so "--workspace w1" parses only if
          // the group is built before the flags of "list" are collected.
          g.PersistentFlags().StringVar(&workspace, "workspace", "", "workspace for this request only");
          g.AddCommand({.Use = "list", .Short = "List projects", .Run = [this](Command& c, const Words&) {
                          ran = c.CommandPath();
                          return errs::Err{};
                        }});
        });
        // A later part of the same command keeps its place after the first.
        r.Child("project")->Defer([this](Command& g) {
          built.push_back("late");
          g.AddCommand({.Use = "zeta", .Short = "Added last"});
        });
        // This part logs "other" if it runs. The exact comparison of the log below therefore also
        // proves that a sibling that was not asked for stays unbuilt.
        r.AddCommand({.Use = "other", .Short = "Never reached"}).Defer([this](Command&) { built.push_back("other"); });
      });
    }
  };

  {
    Tree t;
    auto r = Execute(t.root, {"--version"}, t.out, t.err);
    EXPECT_EQ(r.err, nullptr);
    EXPECT_TRUE(t.built.empty()) << "the root's own flags need no subcommand";
  }
  {
    Tree t;
    auto r = Execute(t.root, {"project", "list", "--workspace", "w1"}, t.out, t.err);
    ASSERT_EQ(r.err, nullptr) << r.err->text();
    EXPECT_EQ(t.ran, "velmora project list");
    EXPECT_EQ(t.workspace, "w1");
    EXPECT_EQ(t.built, (Words{"families", "project", "late"}));
    ASSERT_EQ(t.root.Child("project")->Commands().size(), 2u);
    EXPECT_EQ(t.root.Child("project")->Commands()[1]->Name(), "zeta");
  }
  {
    Tree t;
    auto r = Execute(t.root, {"nope"}, t.out, t.err);
    ASSERT_NE(r.err, nullptr);
    EXPECT_EQ(r.err->text(), "unknown command \"nope\" for \"velmora\"");
  }
  {
    Tree t;
    ASSERT_EQ(Execute(t.root, {"help"}, t.out, t.err).err, nullptr);
    EXPECT_NE(t.out.str().find("project     Manage projects"), std::string::npos) << t.out.str();
    // Runs the same root a second time, which defers the built-in commands again; they are added
    // only if absent, so there is still a single help command.
    ASSERT_EQ(Execute(t.root, {"help", "project"}, t.out, t.err).err, nullptr);
    EXPECT_NE(t.out.str().find("--workspace string"), std::string::npos) << t.out.str();
  }
}

// Find removes the command words and leaves flags in place for the later parse, so "--json project
// get x" leaves "--json" and "x". In the second call "project" is skipped as the value of --bogus,
// and "get" is no child of the root, so the search stops there.
TEST(CliFind, MirrorsExecuteWithoutRunning) {
  DemoTree t;
  auto f = Find(t.root, {"--json", "project", "get", "x"});
  ASSERT_EQ(f.err, nullptr);
  EXPECT_EQ(f.command->CommandPath(), "velmora project get");
  EXPECT_EQ(f.args, (Words{"--json", "x"}));
  EXPECT_EQ(t.ran, "");
  // An unknown flag is assumed to take a value, so "project" is not a command word here.
  auto g = Find(t.root, {"--bogus", "project", "get"});
  EXPECT_EQ(g.command, &t.root);
}

}  // namespace
}  // namespace velmora::cli
