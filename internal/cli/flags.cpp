/*
 * Registers typed command-line flags, parses text into them and turns their values back into text.
 * Registration goes through add, which ties a flag to the caller's variable or, given a null
 * pointer, to storage inside the flag itself; the default is then written through that same
 * target. Set later overwrites the target and turns Changed on, which list flags consult to tell a
 * default from values already given. The marking methods find a flag by name, so they work only
 * after it has been registered.
 */
#include <string>

#include "internal/cli/cli.hpp"

namespace velmora::cli {

namespace {

// Elements are joined without quoting, so {"a", "b"} and {"a,b"} both give [a,b]. The result is
// for display and cannot be split back reliably. An empty list gives [].
std::string joinList(const std::vector<std::string>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); i++) {
    if (i) s += ',';
    s += v[i];
  }
  return s + "]";
}

}  // namespace

std::string_view Flag::TypeName() const {
  switch (Type) {
    case FlagType::Bool: return "";
    case FlagType::Int: return "int";
    case FlagType::String: return "string";
    case FlagType::Duration: return "duration";
    case FlagType::StringArray: return "stringArray";
    case FlagType::StringSlice: return "strings";
  }
  return "";
}

// Each parsed kind is checked before anything is stored, so a failed call leaves both the old
// value and Changed as they were.
errs::Err Flag::Set(std::string_view value) {
  switch (Type) {
    case FlagType::Bool: {
      auto v = ParseBool(value);
      if (!v) return v.error();
      BoolValue() = *v;
      break;
    }
    case FlagType::Int: {
      auto v = ParseInt(value);
      if (!v) return v.error();
      IntValue() = *v;
      break;
    }
    case FlagType::String:
      StringValue() = std::string(value);
      break;
    case FlagType::Duration: {
      auto v = ParseDuration(value);
      if (!v) return v.error();
      DurationValue() = *v;
      break;
    }
    case FlagType::StringArray:
      // The first value replaces the default and later ones append: with default [x], setting a
      // and then b leaves [a,b]. This relies on Changed being raised only at the end of the call.
      if (!Changed) ListValue().clear();
      ListValue().emplace_back(value);
      break;
    case FlagType::StringSlice: {
      std::vector<std::string> vals;
      // ParseCSV turns empty text into one empty field, so empty input bypasses it and adds no
      // elements. As a first value it still clears the default, leaving an empty list.
      if (!value.empty()) {
        auto v = ParseCSV(value);
        if (!v) return v.error();
        vals = std::move(*v);
      }
      // Clearing waits until the parse has succeeded; doing it earlier would lose the default on
      // malformed input.
      if (!Changed) ListValue().clear();
      for (auto& s : vals) ListValue().push_back(std::move(s));
      break;
    }
  }
  Changed = true;
  return nullptr;
}

std::string Flag::ValueString() const {
  // The cast only gives access to the value accessors used for writing elsewhere; nothing is
  // modified here.
  auto* self = const_cast<Flag*>(this);
  switch (Type) {
    case FlagType::Bool: return self->BoolValue() ? "true" : "false";
    case FlagType::Int: return std::to_string(self->IntValue());
    case FlagType::String: return self->StringValue();
    case FlagType::Duration: return FormatDuration(self->DurationValue());
    case FlagType::StringArray:
    case FlagType::StringSlice: return joinList(self->ListValue());
  }
  return "";
}

Flag& FlagSet::add(FlagType type, std::string_view name, char shorthand, std::string_view usage, void* target) {
  auto f = std::make_unique<Flag>();
  f->Name = std::string(name);
  f->Shorthand = shorthand;
  f->Usage = std::string(usage);
  f->Type = type;
  // Without a caller's variable the value lives in owned_, and the alternative emplaced must match
  // the type, since the typed accessors later read through target_.
  if (target == nullptr) {
    switch (type) {
      case FlagType::Bool: target = &f->owned_.emplace<bool>(false); break;
      case FlagType::Int: target = &f->owned_.emplace<std::int64_t>(0); break;
      case FlagType::String: target = &f->owned_.emplace<std::string>(); break;
      case FlagType::Duration: target = &f->owned_.emplace<Duration>(0); break;
      case FlagType::StringArray:
      case FlagType::StringSlice: target = &f->owned_.emplace<std::vector<std::string>>(); break;
    }
  }
  f->target_ = target;
  // Only the smart pointer moves, not the Flag, so target_ may keep pointing into the flag's own
  // owned_ storage.
  flags_.push_back(std::move(f));
  return *flags_.back();
}

bool& FlagSet::Bool(std::string_view name, bool def, std::string_view usage) { return BoolP(name, 0, def, usage); }
bool& FlagSet::BoolP(std::string_view name, char shorthand, bool def, std::string_view usage) {
  // The null pointer selects storage inside the flag. The flag just added is the last in flags_,
  // which is how the next line finds the value to return by reference.
  BoolVarP(nullptr, name, shorthand, def, usage);
  return flags_.back()->BoolValue();
}
void FlagSet::BoolVar(bool* p, std::string_view name, bool def, std::string_view usage) {
  BoolVarP(p, name, 0, def, usage);
}
void FlagSet::BoolVarP(bool* p, std::string_view name, char shorthand, bool def, std::string_view usage) {
  Flag& f = add(FlagType::Bool, name, shorthand, usage, p);
  // The default goes straight to the target, overwriting whatever the caller's variable held, and
  // Changed is not raised.
  f.BoolValue() = def;
  // def_ is filled in only for a default other than the zero value; the other types follow the
  // same rule.
  if (def) f.def_ = "true";
}

std::int64_t& FlagSet::Int(std::string_view name, std::int64_t def, std::string_view usage) {
  return IntP(name, 0, def, usage);
}
std::int64_t& FlagSet::IntP(std::string_view name, char shorthand, std::int64_t def, std::string_view usage) {
  IntVarP(nullptr, name, shorthand, def, usage);
  return flags_.back()->IntValue();
}
void FlagSet::IntVar(std::int64_t* p, std::string_view name, std::int64_t def, std::string_view usage) {
  IntVarP(p, name, 0, def, usage);
}
void FlagSet::IntVarP(std::int64_t* p, std::string_view name, char shorthand, std::int64_t def,
                      std::string_view usage) {
  Flag& f = add(FlagType::Int, name, shorthand, usage, p);
  f.IntValue() = def;
  if (def != 0) f.def_ = std::to_string(def);
}

std::string& FlagSet::String(std::string_view name, std::string_view def, std::string_view usage) {
  return StringP(name, 0, def, usage);
}
std::string& FlagSet::StringP(std::string_view name, char shorthand, std::string_view def, std::string_view usage) {
  StringVarP(nullptr, name, shorthand, def, usage);
  return flags_.back()->StringValue();
}
void FlagSet::StringVar(std::string* p, std::string_view name, std::string_view def, std::string_view usage) {
  StringVarP(p, name, 0, def, usage);
}
void FlagSet::StringVarP(std::string* p, std::string_view name, char shorthand, std::string_view def,
                         std::string_view usage) {
  Flag& f = add(FlagType::String, name, shorthand, usage, p);
  f.StringValue() = std::string(def);
  // The default text is stored quoted, whereas ValueString returns the string as it is.
  if (!def.empty()) f.def_ = Quote(def);
}

Duration& FlagSet::DurationFlag(std::string_view name, Duration def, std::string_view usage) {
  DurationVar(nullptr, name, def, usage);
  return flags_.back()->DurationValue();
}
void FlagSet::DurationVar(Duration* p, std::string_view name, Duration def, std::string_view usage) {
  Flag& f = add(FlagType::Duration, name, 0, usage, p);
  f.DurationValue() = def;
  if (def.count() != 0) f.def_ = FormatDuration(def);
}

std::vector<std::string>& FlagSet::StringArray(std::string_view name, std::vector<std::string> def,
                                               std::string_view usage) {
  StringArrayVar(nullptr, name, std::move(def), usage);
  return flags_.back()->ListValue();
}
void FlagSet::StringArrayVar(std::vector<std::string>* p, std::string_view name, std::vector<std::string> def,
                             std::string_view usage) {
  Flag& f = add(FlagType::StringArray, name, 0, usage, p);
  // The text must be built before the next line moves def away.
  if (!def.empty()) f.def_ = joinList(def);
  f.ListValue() = std::move(def);
}

std::vector<std::string>& FlagSet::StringSlice(std::string_view name, std::vector<std::string> def,
                                               std::string_view usage) {
  StringSliceVar(nullptr, name, std::move(def), usage);
  return flags_.back()->ListValue();
}
void FlagSet::StringSliceVar(std::vector<std::string>* p, std::string_view name, std::vector<std::string> def,
                             std::string_view usage) {
  Flag& f = add(FlagType::StringSlice, name, 0, usage, p);
  if (!def.empty()) f.def_ = joinList(def);
  f.ListValue() = std::move(def);
}

// A linear search in registration order, so the first of two flags with the same name is found.
// The set keeps ownership of the returned flag; null means there is no match.
Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->Name == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::ShorthandLookup(char c) const {
  // Zero marks a flag that has no shorthand, so without this check looking up 0 would return the
  // first such flag.
  if (c == 0) return nullptr;
  for (const auto& f : flags_) {
    if (f->Shorthand == c) return f.get();
  }
  return nullptr;
}

errs::Err FlagSet::MarkHidden(std::string_view name) {
  Flag* f = Lookup(name);
  if (!f) return errs::Plain("flag " + Quote(name) + " does not exist");
  f->Hidden = true;
  return nullptr;
}

// An unknown name is reported before an empty notice, and neither failure changes the flag.
// Success also hides the flag.
errs::Err FlagSet::MarkDeprecated(std::string_view name, std::string_view notice) {
  Flag* f = Lookup(name);
  if (!f) return errs::Plain("flag " + Quote(name) + " does not exist");
  if (notice.empty()) return errs::Plain("deprecated message for flag " + Quote(name) + " must be set");
  f->Deprecated = std::string(notice);
  f->Hidden = true;
  return nullptr;
}

}  // namespace velmora::cli
