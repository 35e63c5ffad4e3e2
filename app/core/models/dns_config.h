#pragma once

namespace velmo {

// The DNS override a connect may apply when the DNS setting is on. It names no resolvers yet.
struct DnsConfig {};

} // namespace velmo
