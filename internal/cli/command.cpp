/*
 * Holds the command tree and runs it. Execute attaches the streams to the root, Find walks down
 * from the root by command words, and Executor::execute then parses the flags, checks the rules
 * and calls the action. Commands can be built late: parts registered on a command run when its
 * flags or children are first needed, so lookups go through accessors that build first. Help is
 * requested through a sentinel error that Execute turns into printed text and success, while real
 * errors are returned unprinted. The same tree also feeds the built-in help command and the bash
 * completion script.
 */
#include <algorithm>
#include <iostream>
#include <string>

#include "internal/cli/cli.hpp"

namespace velmora::cli {

namespace {

// Returned inside the package when a command's help is to be printed instead
// of running it; Execute turns it into success.
const errs::Err& helpRequested() {
  // One shared object, so Execute can recognise it by comparing the error itself rather than its
  // text.
  static const errs::Err e = errs::Plain("help requested");
  return e;
}

// Changes only A to Z and leaves other bytes alone, so the result does not depend on the locale
// and multi-byte characters stay intact.
std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Counts the single-byte insertions, deletions and replacements that turn a into b, keeping only
// one row of the usual table. Before each update row[j] is the cell above, row[j - 1] the cell to
// the left and prev the diagonal one, which is why cur is saved before the overwrite. Swapping two
// neighbours costs 2, as in "projcet" and "project".
std::size_t levenshtein(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); i++) {
    std::size_t prev = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); j++) {
      std::size_t cur = row[j];
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, prev + cost});
      prev = cur;
    }
  }
  return row[b.size()];
}

// A group counts only if something below it can run, so the search goes down the tree and builds
// deferred parts on the way. The built-in help command is excluded here, which keeps it out of
// suggestions; PrintHelp adds it back to its own list.
bool isAvailable(const Command& c) {
  if (c.Hidden) return false;
  if (c.IsFrameworkCommand() && c.Name() == "help") return false;
  if (c.Runnable()) return true;
  return std::any_of(c.Commands().begin(), c.Commands().end(), [](const auto& ch) { return isAvailable(*ch); });
}

// Offers names within two edits, or names that begin with what was typed, ignoring ASCII case.
// Aliases are not compared. The result is empty or starts with a blank line, so the caller can
// append it to its message directly.
std::string suggestionsFor(const Command& c, std::string_view typed) {
  std::string lowered = toLowerASCII(typed);
  std::string out;
  for (const auto& ch : c.Commands()) {
    if (!isAvailable(*ch)) continue;
    std::string name = toLowerASCII(ch->Name());
    if (levenshtein(lowered, name) <= 2 || name.starts_with(lowered)) out += "\n  " + std::string(ch->Name());
  }
  if (out.empty()) return "";
  return "\n\nDid you mean this?" + out;
}

// The width is a minimum: longer text is returned whole, not cut. Lengths are counted in bytes.
std::string padRight(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Works in two passes, since the description column can be placed only once the longest head is
// known. Every line ends in a newline, and the result is empty when all the flags are hidden;
// PrintHelp relies on both.
std::string flagUsages(const std::vector<Flag*>& flags) {
  std::vector<Flag*> shown;
  for (Flag* f : flags) {
    if (!f->Hidden) shown.push_back(f);
  }
  std::sort(shown.begin(), shown.end(), [](Flag* a, Flag* b) { return a->Name < b->Name; });
  std::vector<std::string> heads;
  std::size_t width = 0;
  for (Flag* f : shown) {
    // Without a shorthand the head starts with six spaces, the width of "  -n, ", so the long
    // names line up.
    std::string head = f->Shorthand ? std::string("  -") + f->Shorthand + ", --" + f->Name : "      --" + f->Name;
    // Boolean flags show no type, because they do not take the next word as a value.
    if (!f->IsBool()) head += " " + std::string(f->TypeName());
    width = std::max(width, head.size());
    heads.push_back(std::move(head));
  }
  std::string out;
  for (std::size_t i = 0; i < shown.size(); i++) {
    std::string line = padRight(heads[i], width) + "   " + shown[i]->Usage;
    if (!shown[i]->DefValue().empty()) line += " (default " + shown[i]->DefValue() + ")";
    out += line + "\n";
  }
  return out;
}

}  // namespace

// Words the failure as an unknown command, so "website list x" reports "x" as unknown for "velmora
// website list". The other count rules report numbers instead.
ArgsRule NoArgs() {
  return [](const Command& c, const std::vector<std::string>& args) -> errs::Err {
    if (args.empty()) return nullptr;
    return errs::Plain("unknown command " + Quote(args[0]) + " for " + Quote(c.CommandPath()));
  };
}

// The count must not be negative, here and in the rules below, because it is cast to an unsigned
// size before the comparison.
ArgsRule ExactArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> errs::Err {
    if (args.size() == static_cast<std::size_t>(n)) return nullptr;
    return errs::Plain("accepts " + std::to_string(n) + " arg(s), received " + std::to_string(args.size()));
  };
}

ArgsRule MaximumNArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> errs::Err {
    if (args.size() <= static_cast<std::size_t>(n)) return nullptr;
    return errs::Plain("accepts at most " + std::to_string(n) + " arg(s), received " + std::to_string(args.size()));
  };
}

ArgsRule MinimumNArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> errs::Err {
    if (args.size() >= static_cast<std::size_t>(n)) return nullptr;
    return errs::Plain("requires at least " + std::to_string(n) + " arg(s), only received " +
                       std::to_string(args.size()));
  };
}

// Both ends are included: RangeArgs(1, 2) accepts one or two words and refuses none or three.
ArgsRule RangeArgs(int min, int max) {
  return [min, max](const Command&, const std::vector<std::string>& args) -> errs::Err {
    if (args.size() >= static_cast<std::size_t>(min) && args.size() <= static_cast<std::size_t>(max)) return nullptr;
    return errs::Plain("accepts between " + std::to_string(min) + " and " + std::to_string(max) +
                       " arg(s), received " + std::to_string(args.size()));
  };
}

Command::Command(CommandSpec spec) : CommandSpec(std::move(spec)) {}
Command::~Command() = default;

Command& Command::AddCommand(CommandSpec spec) { return AddCommand(std::make_unique<Command>(std::move(spec))); }

// Takes ownership and returns a reference that stays valid as siblings are added. Pending parts
// are built first, so children they add keep their place ahead of this one. The child points back
// with a raw pointer, so a command must not change address once it has children.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  buildCommands();
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

// Defer is for parts that may add flags as well as children, so they run as soon as either is
// needed. DeferCommands is for parts that only add children; reading the command's own flags does
// not run them.
void Command::Defer(std::function<void(Command&)> build) { deferred_.push_back(std::move(build)); }
void Command::DeferCommands(std::function<void(Command&)> build) { deferredCommands_.push_back(std::move(build)); }

// Runs parts in the order they were registered. A part may register more parts on the same
// command: those land in the emptied list and run in the next turn of the loop, after the rest of
// the current batch.
void Command::runParts(Parts& parts, Command& self) {
  while (!parts.empty()) {
    // Taken out first: a part that looks at this command must not run itself again.
    auto now = std::move(parts);
    // A moved-from vector is only promised to be in a valid state, so it is cleared explicitly
    // before parts can add to it.
    parts.clear();
    for (auto& part : now) part(self);
  }
}

// Const readers may trigger building too, so constness is cast away here. That requires Command
// objects not to be declared const themselves.
void Command::build() const { runParts(deferred_, const_cast<Command&>(*this)); }

// The command's own parts go first, since they may add children as well, and those come before the
// ones from DeferCommands.
void Command::buildCommands() const {
  build();
  runParts(deferredCommands_, const_cast<Command&>(*this));
}

// The first word of Use, so "deploy [website]" gives "deploy". The view points into Use and is
// good only while that string is unchanged.
std::string_view Command::Name() const {
  std::string_view u = Use;
  auto sp = u.find(' ');
  return sp == std::string_view::npos ? u : u.substr(0, sp);
}

std::string Command::CommandPath() const {
  if (parent_) return parent_->CommandPath() + " " + std::string(Name());
  return std::string(Name());
}

// Unlike CommandPath this keeps the placeholders, as in "velmora project get <project_id>
// [flags]". A Use text that already contains "[flags]" does not get it twice.
std::string Command::UseLine() const {
  std::string line = parent_ ? parent_->CommandPath() + " " + Use : Use;
  auto* self = const_cast<Command*>(this);
  bool hasFlags = false;
  for (Flag* f : self->AllFlags()) {
    if (!f->Hidden || f->Name == "help") hasFlags = true;
  }
  if (hasFlags && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

Command& Command::Root() { return parent_ ? parent_->Root() : *this; }

// An exact, case-sensitive match; only the suggestions are lenient about case.
bool Command::HasNameOrAlias(std::string_view word) const {
  if (Name() == word) return true;
  return std::find(Aliases.begin(), Aliases.end(), word) != Aliases.end();
}

// The first match in the order of adding wins when two children share a name or alias. Going
// through Commands() means deferred children are found as well.
Command* Command::Child(std::string_view word) const {
  for (const auto& ch : Commands()) {
    if (ch->HasNameOrAlias(word)) return ch.get();
  }
  return nullptr;
}

// Collects the command's own flags, then its persistent ones, then those of each ancestor moving
// outward. The first flag of a name is kept, so a nearer definition shadows one further up. The
// pointers belong to the flag sets, not to the returned list.
std::vector<Flag*> Command::AllFlags() {
  std::vector<Flag*> out;
  auto addFrom = [&](const FlagSet& set) {
    for (const auto& f : set.All()) {
      bool shadowed = std::any_of(out.begin(), out.end(), [&](Flag* g) { return g->Name == f->Name; });
      if (!shadowed) out.push_back(f.get());
    }
  };
  addFrom(Flags());
  for (Command* c = this; c; c = c->parent_) addFrom(c->PersistentFlags());
  return out;
}

// Can be called repeatedly, because it does nothing once a flag named help is visible, including
// one the program defined. The flag is added as a local one, so children do not inherit it and
// each gets its own "help for get" text.
void Command::ensureHelpFlag() {
  auto flags = AllFlags();
  bool haveHelp = std::any_of(flags.begin(), flags.end(), [](Flag* f) { return f->Name == "help"; });
  if (haveHelp) return;
  bool haveH = std::any_of(flags.begin(), flags.end(), [](Flag* f) { return f->Shorthand == 'h'; });
  // If -h already belongs to another visible flag, help is reachable only as --help; a shorthand
  // of 0 means none.
  Flags().BoolP("help", haveH ? 0 : 'h', false, "help for " + std::string(Name()));
}

Flag* Command::LookupFlag(std::string_view name) {
  for (Flag* f : AllFlags()) {
    if (f->Name == name) return f;
  }
  return nullptr;
}

// An unknown name gives false, the same answer as a flag that was not on the command line.
bool Command::Changed(std::string_view name) {
  Flag* f = LookupFlag(name);
  return f && f->Changed;
}

// Inherited flags can be marked too, for this command alone. The flag must already be defined, and
// a refused name records nothing.
errs::Err Command::MarkFlagRequired(std::string_view name) {
  if (!LookupFlag(name)) return errs::Plain("flag " + Quote(name) + " does not exist");
  build();
  required_.emplace_back(name);
  return nullptr;
}

// All names are checked before the group is stored, so one bad name leaves the existing groups as
// they were.
errs::Err Command::MarkFlagsMutuallyExclusive(std::vector<std::string> names) {
  for (const auto& n : names) {
    if (!LookupFlag(n)) return errs::Plain("flag " + Quote(n) + " does not exist");
  }
  build();
  exclusive_.push_back(std::move(names));
  return nullptr;
}

// The nearest stream set on the way up to the root wins. Execute sets them on the root only, which
// is enough for every command below it.
std::ostream& Command::OutOrStdout() {
  for (Command* c = this; c; c = c->parent_) {
    if (c->out_) return *c->out_;
  }
  return std::cout;
}

std::ostream& Command::ErrOrStderr() {
  for (Command* c = this; c; c = c->parent_) {
    if (c->err_) return *c->err_;
  }
  return std::cerr;
}

// Collects the whole text before writing, so it goes out in one piece. The help flag is ensured
// first, because both the usage line and the flag list depend on it.
void Command::PrintHelp(std::ostream& out) {
  ensureHelpFlag();
  std::string s;
  const std::string& about = Long.empty() ? Short : Long;
  if (!about.empty()) {
    std::string trimmed = about;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\n' || trimmed.back() == '\t')) {
      trimmed.pop_back();
    }
    s += trimmed + "\n\n";
  }
  std::vector<Command*> subs;
  for (const auto& ch : Commands()) {
    // Lists the built-in help command although isAvailable rejects it.
    if (isAvailable(*ch) || (ch->IsFrameworkCommand() && ch->Name() == "help")) subs.push_back(ch.get());
  }
  std::sort(subs.begin(), subs.end(), [](Command* a, Command* b) { return a->Name() < b->Name(); });
  s += "Usage:";
  // A command that both runs and has children gets two usage lines, one for each way of calling
  // it.
  if (Runnable()) s += "\n  " + UseLine();
  if (!subs.empty()) s += "\n  " + CommandPath() + " [command]";
  if (!Aliases.empty()) {
    s += "\n\nAliases:\n  " + std::string(Name());
    for (const auto& a : Aliases) s += ", " + a;
  }
  if (!Example.empty()) s += "\n\nExamples:\n" + Example;
  if (!subs.empty()) {
    std::size_t width = 11;
    for (Command* c : subs) width = std::max(width, c->Name().size());
    s += "\n\nAvailable Commands:";
    for (Command* c : subs) s += "\n  " + padRight(std::string(c->Name()), width) + " " + c->Short;
  }
  std::vector<Flag*> local, inherited;
  for (const auto& f : local_.All()) local.push_back(f.get());
  // A persistent flag that shares its name with a local one is skipped, so each name appears once
  // under "Flags:".
  for (const auto& f : persistent_.All()) {
    if (!local_.Lookup(f->Name)) local.push_back(f.get());
  }
  // What is left after removing this command's own flags comes from its ancestors. Since AllFlags
  // has already dropped shadowed names, a parent's flag that is redefined here is not listed
  // again.
  for (Flag* f : AllFlags()) {
    if (std::find(local.begin(), local.end(), f) == local.end()) inherited.push_back(f);
  }
  std::string localText = flagUsages(local), inheritedText = flagUsages(inherited);
  // Drops the final newline that flagUsages adds, so the next heading's blank line is not doubled.
  // The emptiness check comes first because size() - 1 would wrap around on an empty string.
  if (!localText.empty()) s += "\n\nFlags:\n" + localText.substr(0, localText.size() - 1);
  if (!inheritedText.empty()) s += "\n\nGlobal Flags:\n" + inheritedText.substr(0, inheritedText.size() - 1);
  if (!subs.empty()) s += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  s += "\n";
  out << s;
  out.flush();
}

struct Executor {
  static void ensureHelp(Command& c) { c.ensureHelpFlag(); }
  // Keeps the addresses of the streams, so both must outlive any later output through this tree.
  static void setStreams(Command& c, std::ostream& out, std::ostream& err) {
    c.out_ = &out;
    c.err_ = &err;
  }

  // Whether a flag word of c is one that takes the next word as its value.
  static bool takesValue(Command& c, std::string_view word) {
    if (word.starts_with("--")) {
      Flag* f = c.LookupFlag(word.substr(2));
      // An unknown name is taken to need a value. In "--bogus project get" the word "project" is
      // therefore skipped and "get" becomes the first command word.
      return !(f && f->IsBool());
    }
    for (Flag* f : c.AllFlags()) {
      if (f->Shorthand == word[1]) return !f->IsBool();
    }
    return true;
  }

  // Callers must handle "--" before asking, since it would look like an unknown flag that takes a
  // value. A word with "=" already holds its value, and so does a longer short form such as
  // "-p8080", so neither uses up the next word.
  static bool isValueFlagWord(Command& c, std::string_view s) {
    if (s.find('=') != std::string_view::npos) return false;
    if (s.starts_with("--")) return takesValue(c, s);
    if (s.size() == 2 && s[0] == '-') return takesValue(c, s);
    return false;
  }

  // The words that are neither flags nor flag values, up to "--".
  static std::vector<std::string> stripFlags(Command& c, const std::vector<std::string>& args) {
    std::vector<std::string> commands;
    for (std::size_t i = 0; i < args.size(); i++) {
      const std::string& s = args[i];
      if (s == "--") break;
      if (isValueFlagWord(c, s)) {
        // With at most one word left, that word is this flag's value and no command word can
        // follow.
        if (args.size() - i - 1 <= 1) break;
        i++;
        continue;
      }
      // Empty words and a lone "-" are not command words; parseFlags later keeps them as
      // positionals.
      if (!s.empty() && s[0] != '-') commands.push_back(s);
    }
    return commands;
  }

  // args without the first word x that is not a flag value.
  static std::vector<std::string> argsMinusFirstX(Command& c, const std::vector<std::string>& args,
                                                  const std::string& x) {
    for (std::size_t pos = 0; pos < args.size(); pos++) {
      const std::string& s = args[pos];
      if (s == "--") break;
      if (isValueFlagWord(c, s)) {
        pos++;
        continue;
      }
      // Uses the same skipping as stripFlags, so both agree on which occurrence is the command
      // word. If --name takes a value, "--name project project" keeps the first "project" as that
      // value and loses the second.
      if (!s.starts_with("-") && s == x) {
        std::vector<std::string> ret(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(pos));
        ret.insert(ret.end(), args.begin() + static_cast<std::ptrdiff_t>(pos) + 1, args.end());
        return ret;
      }
    }
    return args;
  }


  // Parses c's flags out of args; returns the positional words.
  static errs::Result<std::vector<std::string>> parseFlags(Command& c, const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    const auto flags = c.AllFlags();
    // Wraps the flag's own complaint with its full name, such as "-f, --force". The deprecation
    // notice is written only after the value was accepted, and once for each use.
    auto setFlag = [&](Flag* f, std::string_view value) -> errs::Err {
      if (auto err = f->Set(value)) {
        std::string name = f->Shorthand ? std::string("-") + f->Shorthand + ", --" + f->Name : "--" + f->Name;
        return errs::Plain("invalid argument " + Quote(value) + " for " + Quote(name) + " flag: " + err->text());
      }
      if (!f->Deprecated.empty()) {
        c.ErrOrStderr() << "Flag --" << f->Name << " has been deprecated, " << f->Deprecated << "\n";
      }
      return nullptr;
    };
    for (std::size_t i = 0; i < args.size(); i++) {
      const std::string& s = args[i];
      // An empty word and a lone "-" count as positionals. This also guarantees the two characters
      // that the checks below read.
      if (s.size() < 2 || s[0] != '-') {
        positional.push_back(s);
        continue;
      }
      if (s == "--") {
        // The "--" itself is dropped and everything after it is passed on unread.
        positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        break;
      }
      if (s[1] == '-') {
        std::string_view name = std::string_view(s).substr(2);
        if (name.empty() || name[0] == '-' || name[0] == '=') return errs::Fail(errs::Plain("bad flag syntax: " + s));
        std::string_view value;
        bool hasValue = false;
        // Splits at the first "=", so the value may contain more of them. hasValue keeps
        // "--prompt=" apart from "--prompt": the first sets an empty string, the second takes the
        // next word.
        if (auto eq = name.find('='); eq != std::string_view::npos) {
          value = name.substr(eq + 1);
          name = name.substr(0, eq);
          hasValue = true;
        }
        Flag* f = nullptr;
        for (Flag* g : flags) {
          if (g->Name == name) f = g;
        }
        if (!f) return errs::Fail(errs::Plain("unknown flag: --" + std::string(name)));
        if (!hasValue) {
          // A boolean does not look at the next word, so in "--json false" the "false" becomes a
          // positional; turning it off takes "--json=false".
          if (f->IsBool()) {
            value = "true";
          } else if (i + 1 < args.size()) {
            value = args[++i];
          } else {
            return errs::Fail(errs::Plain("flag needs an argument: " + s));
          }
        }
        if (auto err = setFlag(f, value)) return errs::Fail(err);
        continue;
      }
      // One or more shorthands: -abc, -p8080, -p 8080, -p=8080.
      std::string_view shorthands = std::string_view(s).substr(1);
      // Each turn handles one letter. A boolean without "=" removes itself and the loop goes on;
      // any other form uses up the rest of the word. The error texts quote what is still unread,
      // so "-fz" fails with 'z' in -z.
      while (!shorthands.empty()) {
        char ch = shorthands[0];
        Flag* f = nullptr;
        for (Flag* g : flags) {
          if (g->Shorthand == ch) f = g;
        }
        if (!f) {
          return errs::Fail(
              errs::Plain("unknown shorthand flag: '" + std::string(1, ch) + "' in -" + std::string(shorthands)));
        }
        std::string_view value;
        if (shorthands.size() > 2 && shorthands[1] == '=') {
          value = shorthands.substr(2);
          shorthands = {};
        } else if (f->IsBool()) {
          value = "true";
          shorthands.remove_prefix(1);
        } else if (shorthands.size() > 1) {
          value = shorthands.substr(1);
          shorthands = {};
        } else if (i + 1 < args.size()) {
          value = args[++i];
          shorthands = {};
        } else {
          return errs::Fail(
              errs::Plain("flag needs an argument: '" + std::string(1, ch) + "' in -" + std::string(shorthands)));
        }
        // Flags set earlier in the line keep their new values when a later one fails; nothing is
        // rolled back.
        if (auto err = setFlag(f, value)) return errs::Fail(err);
      }
    }
    return positional;
  }

  // Tests whether the flag was given, not what it holds, so an explicitly empty --prompt passes. A
  // name marked twice is reported once, and sorting keeps the message independent of the order of
  // marking.
  static errs::Err validateRequired(Command& c) {
    std::vector<std::string> missing;
    for (const auto& name : c.required_) {
      Flag* f = c.LookupFlag(name);
      if (f && !f->Changed && std::find(missing.begin(), missing.end(), name) == missing.end()) {
        missing.push_back(name);
      }
    }
    if (missing.empty()) return nullptr;
    std::sort(missing.begin(), missing.end());
    std::string joined;
    // The separator closes one quote and opens the next, so two missing flags read "name",
    // "prompt" once the outer quotes are added.
    for (std::size_t i = 0; i < missing.size(); i++) joined += (i ? "\", \"" : "") + missing[i];
    return errs::Plain("required flag(s) \"" + joined + "\" not set");
  }

  // A flag counts when it was given, whatever its value, so --a=false conflicts with --b too. The
  // first group with two or more flags set is reported, listing the group as declared and the
  // flags that were set in sorted order.
  static errs::Err validateExclusive(Command& c) {
    for (const auto& group : c.exclusive_) {
      std::vector<std::string> set;
      for (const auto& name : group) {
        if (c.Changed(name)) set.push_back(name);
      }
      if (set.size() < 2) continue;
      std::sort(set.begin(), set.end());
      std::string groupText, setText;
      for (const auto& n : group) groupText += (groupText.empty() ? "" : " ") + n;
      for (const auto& n : set) setText += (setText.empty() ? "" : " ") + n;
      return errs::Plain("if any flags in the group [" + groupText + "] are set none of the others can be; [" +
                         setText + "] were all set");
    }
    return nullptr;
  }

  // The order of the checks decides which error the user sees: flag syntax, then help, then the
  // count rule, required flags and exclusive groups. The action runs only after all of them pass.
  static errs::Err execute(Command& c, const std::vector<std::string>& args) {
    c.ensureHelpFlag();
    std::vector<std::string> positional = args;
    if (!c.DisableFlagParsing) {
      auto parsed = parseFlags(c, args);
      if (!parsed) return parsed.error();
      // Comes before the count rule, so asking for help works with missing or extra words. IsBool
      // guards BoolValue in case the program defined its own help flag of another type.
      if (Flag* help = c.LookupFlag("help"); help && help->IsBool() && help->BoolValue()) return helpRequested();
      positional = std::move(*parsed);
    }
    // A group reaches this after its flags were parsed, so "website --nope" reports the unknown
    // flag instead of showing help.
    if (!c.Runnable()) return helpRequested();
    if (c.Args) {
      if (auto err = c.Args(c, positional)) return err;
    }
    if (auto err = validateRequired(c)) return err;
    if (auto err = validateExclusive(c)) return err;
    return c.Run(c, positional);
  }
};

// Each turn takes the first command word left, removes it and steps into the matching child,
// judging flags by the command reached so far. For "--json project get x" it ends at "project get"
// with "--json" and "x" left over. It runs no action.
FindResult Find(Command& root, const std::vector<std::string>& args) {
  Command* c = &root;
  std::vector<std::string> rest = args;
  while (true) {
    // Needed before the words are sorted out: if -h were unknown, it would be taken for a flag
    // with a value and would swallow the command word after it.
    Executor::ensureHelp(*c);
    auto words = Executor::stripFlags(*c, rest);
    if (words.empty()) break;
    Command* next = c->Child(words[0]);
    if (!next) break;
    rest = Executor::argsMinusFirstX(*c, rest, words[0]);
    c = next;
  }
  FindResult r{c, rest, nullptr};
  // Only the root refuses a first word that is not a command; a group below
  // it ignores extra words and shows its help.
  if (!c->Args && c->Parent() == nullptr) {
    Executor::ensureHelp(*c);
    auto words = Executor::stripFlags(*c, rest);
    // The word check comes first, so a run of the root alone does not ask about subcommands and
    // leaves the deferred ones unbuilt.
    if (!words.empty() && c->HasSubCommands()) {
      r.err = errs::Plain("unknown command " + Quote(words[0]) + " for " + Quote(c->CommandPath()) +
                          suggestionsFor(*c, words[0]));
    }
  }
  return r;
}

// Can be applied to the same root again, as happens when Execute is called twice. Each command is
// added only if its name is free, so a program's own "help" or "completion" takes precedence. A
// root without children gets neither.
void AddFrameworkCommands(Command& root) {
  if (!root.HasSubCommands()) return;
  if (!root.Child("help")) {
    Command& help = root.AddCommand({
        .Use = "help [command]",
        .Short = "Help about any command",
        .Long = "Help provides help for any command in the application.\nSimply type " +
                std::string(root.Name()) + " help [path to command] for full details.",
        .Run = [](Command& self, const std::vector<std::string>& args) -> errs::Err {
          Command& top = self.Root();
          // Only an unknown first word is an error here; "help website bogus" shows the help of
          // website. In both cases the help command itself succeeds.
          auto found = Find(top, args);
          std::ostream& out = self.OutOrStdout();
          if (found.err) {
            std::string topic;
            for (const auto& a : args) topic += (topic.empty() ? "" : " ") + a;
            out << "Unknown help topic " << Quote(topic) << "\n";
            top.PrintHelp(out);
          } else {
            found.command->PrintHelp(out);
          }
          return nullptr;
        },
    });
    // Separates the built-in command from one the program might define under the same name;
    // isAvailable and PrintHelp treat only the built-in one specially.
    help.framework_ = true;
  }
  if (!root.Child("completion")) {
    Command& completion = root.AddCommand({
        .Use = "completion",
        .Short = "Generate the autocompletion script for the specified shell",
        .Long = "Generate the autocompletion script for " + std::string(root.Name()) +
                " for the specified shell.\nSee each sub-command's help for details on how to use the generated script.",
        .Hidden = true,
    });
    completion.framework_ = true;
    Command& bash = completion.AddCommand({
        .Use = "bash",
        .Short = "Generate the autocompletion script for bash",
        .Long = "Generate the autocompletion script for the bash shell.\n\nTo load completions in your current shell "
                "session:\n\n\tsource <(" + std::string(root.Name()) + " completion bash)\n",
        .Args = NoArgs(),
        .Run = [](Command& self, const std::vector<std::string>&) -> errs::Err {
          self.OutOrStdout() << BashCompletion(self.Root());
          self.OutOrStdout().flush();
          return nullptr;
        },
    });
    bash.framework_ = true;
  }
}

// Returns the command that was reached along with the outcome, and leaves it to the caller to
// print an error. The streams are set before anything else, so output during parsing, such as
// deprecation notices, already goes to them.
ExecResult Execute(Command& root, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Executor::setStreams(root, out, err);
  // Added after whatever the root still has to build, and only once someone
  // looks at its subcommands: a run of the root alone never needs them.
  root.DeferCommands(AddFrameworkCommands);
  FindResult found = Find(root, args);
  if (found.err) return {found.command, found.err};
  errs::Err e = Executor::execute(*found.command, found.args);
  // Help becomes success at this point, so the caller sees a null error and cannot tell it from a
  // finished action.
  if (e == helpRequested()) {
    found.command->PrintHelp(out);
    return {found.command, nullptr};
  }
  return {found.command, e};
}

namespace {

// Writes one branch of the shell's case statement for this command, then does the same for its
// visible children. Prefixes holds every spelling of the path so far: with the alias "websites",
// the child "list" is matched as " website list" and " websites list". A hidden command is skipped
// with everything below it.
void completionCases(Command& c, const std::vector<std::string>& prefixes, std::string& out) {
  Executor::ensureHelp(c);
  std::string words;
  for (const auto& ch : c.Commands()) {
    if (ch->Hidden) continue;
    words += (words.empty() ? "" : " ") + std::string(ch->Name());
  }
  for (Flag* f : c.AllFlags()) {
    if (f->Hidden) continue;
    words += (words.empty() ? "" : " ") + ("--" + f->Name);
  }
  std::string pattern;
  for (const auto& p : prefixes) pattern += (pattern.empty() ? "" : "|") + ("\"" + p + "\"");
  out += "    " + pattern + ") words=\"" + words + "\" ;;\n";
  for (const auto& ch : c.Commands()) {
    if (ch->Hidden) continue;
    std::vector<std::string> next;
    for (const auto& p : prefixes) {
      // The space before each word has to match the way the script builds its path, which starts
      // empty and gains a space and a word at each step.
      next.push_back(p + " " + std::string(ch->Name()));
      for (const auto& a : ch->Aliases) next.push_back(p + " " + a);
    }
    completionCases(*ch, next, out);
  }
}

}  // namespace

// The script joins the words before the cursor, leaving out those that start with "-", and looks
// the result up in the branches to get the candidates for compgen. Generating it visits all
// visible commands, so their deferred parts are built.
std::string BashCompletion(Command& root) {
  std::string fn = "__" + std::string(root.Name()) + "_complete";
  std::string s = "# bash completion for " + std::string(root.Name()) + "\n";
  s += fn + "() {\n";
  s += "  local cur path w i words\n";
  s += "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  s += "  path=\"\"\n";
  s += "  for ((i = 1; i < COMP_CWORD; i++)); do\n";
  s += "    w=\"${COMP_WORDS[i]}\"\n";
  s += "    case \"$w\" in -*) continue ;; esac\n";
  s += "    path=\"$path $w\"\n";
  s += "  done\n";
  s += "  case \"$path\" in\n";
  completionCases(root, {""}, s);
  // Must stay after the generated branches, because the shell takes the first pattern that
  // matches. It yields no candidates, and "-o default" then lets bash fall back to file names.
  s += "    *) words=\"\" ;;\n";
  s += "  esac\n";
  s += "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n";
  s += "}\n";
  s += "complete -o default -F " + fn + " " + std::string(root.Name());
  for (const auto& a : root.Aliases) s += " " + a;
  s += "\n";
  return s;
}

}  // namespace velmora::cli
