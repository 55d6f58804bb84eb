#pragma once
// The top-level command families, one line each. X(Name) stands for
//   void RegisterName(cli::Command& root, Context& ctx);
// which attaches the family's command tree under root; start-up calls them
// in this order. Adding a family is adding its line here.
#define VELMORA_COMMAND_FAMILIES(X) \
  X(Auth)                           \
  X(Version)                        \
  X(Workspace)                      \
  /* end of families */
