// A host name that fails to resolve without a query leaving the machine: its first label is
// longer than the 63 bytes a DNS label may hold, so once the hosts file has no entry for it
// the resolver refuses it on the spot. A name under ".invalid" is no such thing: the resolver
// hands it to the configured DNS server like any other name.
#pragma once

#include <string_view>

namespace tess::testing {

inline constexpr std::string_view kUnresolvableHost =
    "no-such-host-because-this-label-is-longer-than-any-dns-label-can-be.test";
inline constexpr const char *kUnresolvableUrl =
    "http://no-such-host-because-this-label-is-longer-than-any-dns-label-can-be.test/";

static_assert(kUnresolvableHost.find('.') > 63);
static_assert(std::string_view(kUnresolvableUrl).substr(7, kUnresolvableHost.size()) ==
              kUnresolvableHost);

} // namespace tess::testing
