#pragma once
// Values fixed at build time. Each executable links exactly one generated
// definition of these (see cmake/BuildSettings.cmake), so tests can build a
// release-version or locked variant of the same code.
#include <string_view>

namespace velmora::buildsettings {

std::string_view Version();       // empty for a development build
std::string_view Commit();
std::string_view Date();
std::string_view SentryDSN();
std::string_view ConfigLocked();  // "true"/"1"/"yes"/"on" lock the API URL and OAuth settings
std::string_view DefaultAPIURL();
std::string_view DevAPIMarkers();  // comma-separated host markers of development API URLs
std::string_view IdentityProviderHost();
std::string_view DevIdentityProviderHost();
std::string_view PublicSiteURL();     // scheme and host of the public site
std::string_view DevSiteHost();
std::string_view GatewayOrigin();     // production API gateway, scheme and host
std::string_view DevGatewayOrigin();
std::string_view DevGatewayVariantHost();
std::string_view WebAppHost();     // the web app of the public service
std::string_view DevWebAppHost();
std::string_view InstallScriptURL();
std::string_view UpdatePageURL();

}  // namespace velmora::buildsettings
