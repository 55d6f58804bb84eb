/*
 * Builds the program's bundle once, on first use, from the build's version, and answers lookups
 * with pointers into its map, which hold while the bundle lives unchanged.
 */
#include "widget/bundle.hpp"

#include "internal/buildsettings/buildsettings.hpp"

namespace velmora::widget {

const Bundle& Bundle::main() {
  static const Bundle bundle = [] {
    std::map<std::string, std::string, std::less<>> info;
    auto version = buildsettings::Version();
    if (!version.empty()) info.emplace("CFBundleShortVersionString", std::string(version));
    return Bundle(std::move(info));
  }();
  return bundle;
}

const std::string* Bundle::infoValue(std::string_view key) const {
  auto it = info_.find(key);
  return it == info_.end() ? nullptr : &it->second;
}

}  // namespace velmora::widget
