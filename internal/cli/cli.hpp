#pragma once
// A small command tree: nested commands with aliases, persistent and local
// flags, argument-count rules, help and a hidden completion command. Parse
// rules and messages are part of what users see (recovery hints must parse
// back exactly), so they are fixed here rather than left to a library.
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/text/quote.hpp"

namespace velmora::cli {

using Duration = std::chrono::nanoseconds;

class Command;

// Go's time.ParseDuration: "10m", "1h30m", "1.5s", "500ms", "-1s"; "10" fails
// with `time: missing unit in duration "10"`.
errs::Result<Duration> ParseDuration(std::string_view s);
// Go's Duration.String: "2m0s", "1h0m0s", "1.5s", "500ms", "0s".
std::string FormatDuration(Duration d);
// Go's strconv.ParseInt(s, 0, 64): sign, 0x/0o/0b/0 prefixes, "_" separators.
errs::Result<std::int64_t> ParseInt(std::string_view s);
// Go's strconv.ParseBool.
errs::Result<bool> ParseBool(std::string_view s);
// One comma-separated record with double-quoted fields: a,"b,c" gives a and b,c.
errs::Result<std::vector<std::string>> ParseCSV(std::string_view s);
// Go's %q of a text: double-quoted with escapes for quotes, backslashes,
// control and other unprintable characters and invalid UTF-8.
using text::Quote;

enum class FlagType { Bool, Int, String, Duration, StringArray, StringSlice };

class Flag {
 public:
  std::string Name;
  char Shorthand = 0;  // 0: none
  std::string Usage;
  FlagType Type = FlagType::Bool;
  bool Hidden = false;
  std::string Deprecated;  // the notice; non-empty marks the flag deprecated
  bool Changed = false;    // set on the command line (even to its default)

  // Parses and stores one occurrence. A list flag's first occurrence replaces
  // its default, later ones append.
  errs::Err Set(std::string_view value);
  // The current value as help shows it.
  std::string ValueString() const;
  // The default as help shows it, "" when it is the type's zero value.
  const std::string& DefValue() const { return def_; }
  bool IsBool() const { return Type == FlagType::Bool; }
  // Type word shown in help ("string", "int", "duration", "strings", ...); "" for bool.
  std::string_view TypeName() const;

  bool& BoolValue() { return *static_cast<bool*>(target_); }
  std::int64_t& IntValue() { return *static_cast<std::int64_t*>(target_); }
  std::string& StringValue() { return *static_cast<std::string*>(target_); }
  Duration& DurationValue() { return *static_cast<Duration*>(target_); }
  std::vector<std::string>& ListValue() { return *static_cast<std::vector<std::string>*>(target_); }

 private:
  friend class FlagSet;
  void* target_ = nullptr;
  std::variant<std::monostate, bool, std::int64_t, std::string, Duration, std::vector<std::string>> owned_;
  std::string def_;
};

// An ordered set of flags. The plain forms own their value and return a
// reference to it; the Var forms write into the caller's variable, which must
// outlive the command.
class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  bool& Bool(std::string_view name, bool def, std::string_view usage);
  bool& BoolP(std::string_view name, char shorthand, bool def, std::string_view usage);
  void BoolVar(bool* p, std::string_view name, bool def, std::string_view usage);
  void BoolVarP(bool* p, std::string_view name, char shorthand, bool def, std::string_view usage);

  std::int64_t& Int(std::string_view name, std::int64_t def, std::string_view usage);
  std::int64_t& IntP(std::string_view name, char shorthand, std::int64_t def, std::string_view usage);
  void IntVar(std::int64_t* p, std::string_view name, std::int64_t def, std::string_view usage);
  void IntVarP(std::int64_t* p, std::string_view name, char shorthand, std::int64_t def, std::string_view usage);

  std::string& String(std::string_view name, std::string_view def, std::string_view usage);
  std::string& StringP(std::string_view name, char shorthand, std::string_view def, std::string_view usage);
  void StringVar(std::string* p, std::string_view name, std::string_view def, std::string_view usage);
  void StringVarP(std::string* p, std::string_view name, char shorthand, std::string_view def,
                  std::string_view usage);

  Duration& DurationFlag(std::string_view name, Duration def, std::string_view usage);
  void DurationVar(Duration* p, std::string_view name, Duration def, std::string_view usage);

  // Every occurrence adds its whole value.
  std::vector<std::string>& StringArray(std::string_view name, std::vector<std::string> def,
                                        std::string_view usage);
  void StringArrayVar(std::vector<std::string>* p, std::string_view name, std::vector<std::string> def,
                      std::string_view usage);
  // Every occurrence adds its comma-separated values.
  std::vector<std::string>& StringSlice(std::string_view name, std::vector<std::string> def,
                                        std::string_view usage);
  void StringSliceVar(std::vector<std::string>* p, std::string_view name, std::vector<std::string> def,
                      std::string_view usage);

  Flag* Lookup(std::string_view name) const;
  Flag* ShorthandLookup(char c) const;
  // Hidden flags are parsed but not listed in help.
  errs::Err MarkHidden(std::string_view name);
  // Deprecated flags are hidden and draw "Flag --<name> has been deprecated, <notice>".
  errs::Err MarkDeprecated(std::string_view name, std::string_view notice);

  const std::vector<std::unique_ptr<Flag>>& All() const { return flags_; }
  bool Empty() const { return flags_.empty(); }

 private:
  Flag& add(FlagType type, std::string_view name, char shorthand, std::string_view usage, void* target);
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Argument-count rule: null when the words satisfy it.
using ArgsRule = std::function<errs::Err(const Command&, const std::vector<std::string>&)>;
ArgsRule NoArgs();                  // "unknown command %q for %q"
ArgsRule ExactArgs(int n);          // "accepts %d arg(s), received %d"
ArgsRule MaximumNArgs(int n);       // "accepts at most %d arg(s), received %d"
ArgsRule MinimumNArgs(int n);       // "requires at least %d arg(s), only received %d"
ArgsRule RangeArgs(int min, int max);  // "accepts between %d and %d arg(s), received %d"

using RunFunc = std::function<errs::Err(Command&, const std::vector<std::string>&)>;

// The declarative part of a command, so a family can write
// parent.AddCommand({.Use = "get <id>", .Short = "...", .Run = ...}).
struct CommandSpec {
  std::string Use;  // first word is the name
  std::vector<std::string> Aliases;
  std::string Short;
  std::string Long;
  std::string Example;
  bool Hidden = false;
  // The action receives every word after the command path unchanged
  // (flags, "-h" and "--" included).
  bool DisableFlagParsing = false;
  ArgsRule Args;  // empty: extra words are accepted
  RunFunc Run;    // empty: a group that prints its help
};

class Command : public CommandSpec {
 public:
  explicit Command(CommandSpec spec = {});
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  Command& AddCommand(CommandSpec spec);
  Command& AddCommand(std::unique_ptr<Command> child);
  // Leaves the rest of this command (its flags and subcommands) to be built
  // on first need, so a run builds only the commands on its path. Deferred
  // parts are built in the order they were given.
  void Defer(std::function<void(Command&)> build);
  // The same for a part that only adds subcommands: it waits until they are
  // looked at, so parsing this command's own flags does not build it.
  void DeferCommands(std::function<void(Command&)> build);

  std::string_view Name() const;
  std::string CommandPath() const;
  // The command path followed by the rest of Use, and " [flags]" when the
  // command has flags and Use does not mention them.
  std::string UseLine() const;
  Command* Parent() const { return parent_; }
  Command& Root();
  const std::vector<std::unique_ptr<Command>>& Commands() const {
    buildCommands();
    return children_;
  }
  bool HasSubCommands() const { return !Commands().empty(); }
  bool Runnable() const { return static_cast<bool>(Run); }
  bool HasNameOrAlias(std::string_view word) const;
  // The child whose name or one of whose aliases is exactly word; null when none.
  Command* Child(std::string_view word) const;
  // Added by Execute itself (help, completion).
  bool IsFrameworkCommand() const { return framework_; }

  // This command only.
  FlagSet& Flags() {
    build();
    return local_;
  }
  // This command and all below it.
  FlagSet& PersistentFlags() {
    build();
    return persistent_;
  }
  // The flags this command accepts: its own, then its ancestors' persistent
  // ones (a nearer flag shadows a farther one of the same name).
  std::vector<Flag*> AllFlags();
  Flag* LookupFlag(std::string_view name);
  bool Changed(std::string_view name);
  errs::Err MarkFlagRequired(std::string_view name);
  errs::Err MarkFlagsMutuallyExclusive(std::vector<std::string> names);

  // The streams Execute was given (standard streams before that).
  std::ostream& OutOrStdout();
  std::ostream& ErrOrStderr();

  // Writes this command's help text.
  void PrintHelp(std::ostream& out);

 private:
  friend struct Executor;
  friend void AddFrameworkCommands(Command& root);
  void ensureHelpFlag();
  // Run the deferred parts; logically const, as they only complete the command.
  void build() const;
  void buildCommands() const;

  using Parts = std::vector<std::function<void(Command&)>>;
  static void runParts(Parts& parts, Command& self);
  mutable Parts deferred_;
  mutable Parts deferredCommands_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet local_;
  FlagSet persistent_;
  std::vector<std::string> required_;
  std::vector<std::vector<std::string>> exclusive_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  bool framework_ = false;
};

struct ExecResult {
  Command* command = nullptr;  // the command that ran (or failed to); never null
  errs::Err err;
};

// Finds the command for args (without the program name), parses its flags,
// checks its rules and runs it. Prints neither the error nor a usage text;
// help goes to out, deprecation warnings to err.
ExecResult Execute(Command& root, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The command args lead to from root, with the words left for it, the way
// Execute finds it (a first word that is not a command fails at the root).
struct FindResult {
  Command* command = nullptr;
  std::vector<std::string> args;
  errs::Err err;
};
FindResult Find(Command& root, const std::vector<std::string>& args);

// A bash completion script for the tree.
std::string BashCompletion(Command& root);

}  // namespace velmora::cli
