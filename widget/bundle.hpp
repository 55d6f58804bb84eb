#pragma once
// The widget's bundle: the information values it was built with.
#include <map>
#include <string>
#include <string_view>

namespace velmora::widget {

class Bundle {
 public:
  Bundle() = default;
  explicit Bundle(std::map<std::string, std::string, std::less<>> info) : info_(std::move(info)) {}

  // This program's bundle: its release version as "CFBundleShortVersionString"
  // when the build has one.
  static const Bundle& main();

  // Null when the bundle has no such value.
  const std::string* infoValue(std::string_view key) const;

 private:
  std::map<std::string, std::string, std::less<>> info_;
};

}  // namespace velmora::widget
