/*
 * Fixed failure names returned through HostFailure and ParseFailure. Being inline constexpr arrays
 * with static storage, a pointer to any of them stays valid after parsing ends.
 */
#pragma once
// Names of parse failures, worded to follow "not a valid URL: ".

namespace platform::url::detail::failure {

inline constexpr const char kRelativeWithoutBase[] = "relative URL without a base";
inline constexpr const char kRelativeWithOpaqueBase[] = "relative URL with an opaque base";
inline constexpr const char kEmptyHost[] = "empty host";
inline constexpr const char kInvalidPort[] = "invalid port number";
inline constexpr const char kInvalidIpv4[] = "invalid IPv4 address";
inline constexpr const char kInvalidIpv6[] = "invalid IPv6 address";
inline constexpr const char kInvalidDomainCharacter[] = "invalid domain character";
inline constexpr const char kInvalidHostCharacter[] = "invalid host character";
inline constexpr const char kInvalidDomain[] = "invalid international domain name";

}  // namespace platform::url::detail::failure
