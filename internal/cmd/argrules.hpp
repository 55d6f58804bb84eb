/*
 * Pairs command paths with argument counts in one constexpr table and declares two functions that
 * check it against a command tree. Both look up each path word by word from the root and see only
 * the commands registered by then, so they belong after registration. The first writes the
 * matching check into the command's Args, replacing whatever was there; the second only reports.
 */
#pragma once
// Argument-count rules that start-up attaches to the commands of the
// families, by command path.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {
class Command;
}

namespace velmora::cmd {

// Exactly becomes cli::ExactArgs; anything else falls through to cli::MaximumNArgs, so a further
// enumerator would act as AtMost until AttachArgRules handles it.
enum class ArgCount { Exactly, AtMost };

struct ArgRule {
  // One space between words; each word is compared with Name(), so an alias does not match.
  std::string_view path;  // canonical names below the root
  ArgCount count;
  int n;
};

// The size has to equal the number of rows. One row too many does not compile; one too few leaves
// a last entry with an empty path, Exactly and 0, and an empty path resolves to the root itself,
// which would then refuse every argument.
inline constexpr std::array<ArgRule, 46> argRules{{
    {"brandloom ad-references get", ArgCount::Exactly, 1},
    {"brandloom brand-kits get", ArgCount::Exactly, 1},
    {"project get", ArgCount::Exactly, 1},
    {"project update", ArgCount::Exactly, 1},
    {"project archive", ArgCount::Exactly, 1},
    {"project unarchive", ArgCount::Exactly, 1},
    {"project delete", ArgCount::Exactly, 1},
    {"project folders list", ArgCount::Exactly, 1},
    {"project folders create", ArgCount::Exactly, 1},
    {"project folders search", ArgCount::Exactly, 1},
    {"project assets list", ArgCount::Exactly, 1},
    {"project assets add", ArgCount::Exactly, 1},
    {"project assets confirm-upload", ArgCount::Exactly, 1},
    {"project assets resolve", ArgCount::Exactly, 1},

    {"preset resolve", ArgCount::Exactly, 2},
    {"project folders get", ArgCount::Exactly, 2},
    {"project folders rename", ArgCount::Exactly, 2},
    {"project folders move", ArgCount::Exactly, 2},
    {"project folders delete", ArgCount::Exactly, 2},
    {"project assets get", ArgCount::Exactly, 2},
    {"project assets copy", ArgCount::Exactly, 2},
    {"project assets move", ArgCount::Exactly, 2},
    {"project assets remove", ArgCount::Exactly, 2},

    {"generate get", ArgCount::AtMost, 1},
    {"generate wait", ArgCount::AtMost, 1},
    {"model get", ArgCount::AtMost, 1},
    {"preset list", ArgCount::AtMost, 1},
    {"mirra-id get", ArgCount::AtMost, 1},
    {"mirra-id wait", ArgCount::AtMost, 1},
    {"upload create", ArgCount::AtMost, 1},
    {"voices get", ArgCount::AtMost, 1},
    {"website status", ArgCount::AtMost, 1},
    {"website deploy", ArgCount::AtMost, 1},
    {"website rename", ArgCount::AtMost, 1},
    {"website publish", ArgCount::AtMost, 1},
    {"website contest", ArgCount::AtMost, 1},
    {"website repo-access", ArgCount::AtMost, 1},
    {"website db tables", ArgCount::AtMost, 1},
    {"website db schema", ArgCount::AtMost, 1},
    {"website db rows", ArgCount::AtMost, 1},
    {"website db query", ArgCount::AtMost, 1},
    {"website secrets list", ArgCount::AtMost, 1},
    {"website secrets set", ArgCount::AtMost, 1},
    {"website secrets delete", ArgCount::AtMost, 1},
    {"workflow get", ArgCount::AtMost, 1},
    {"workspace set", ArgCount::AtMost, 1},
}};

// Gives every command of the table that exists under root its rule.
void AttachArgRules(cli::Command& root);

// Paths of the table that are missing although their top-level command is
// registered: a renamed or forgotten subcommand.
std::vector<std::string> MissingArgRulePaths(cli::Command& root);

}  // namespace velmora::cmd
