// ServiceMetrics: what the service counts as it runs, written in the Prometheus
// text format for "/metrics", and the health summary of "/healthz".
//
// Counting is a few relaxed atomic additions per request, so it costs an answer
// nothing worth measuring; the text is made only when asked for. The gauges
// (connections, upstream states) are read by the caller at that moment.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrane/service/model/item_resolver.h"

namespace kestrane::service {

class ServiceMetrics {
public:
    enum class LoginOutcome { Good, Bad, Busy };
    using Upstream = UpstreamHealth;
    struct Gauges {
        std::size_t connections = 0;
        std::uint64_t logLinesDropped = 0;
        std::vector<Upstream> upstreams;
    };

    // Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 12> LatencyBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                           0.1,   0.25,   0.5,   1,    2.5,   10};

    // status 0: no answer went out.
    void Answered(int status, std::chrono::microseconds took);
    void Login(LoginOutcome outcome);

    std::string PrometheusText(const Gauges& gauges) const;
    // "ready" and a line per upstream: ok, backing off, or its daily limit spent.
    static std::string HealthText(const Gauges& gauges);

private:
    std::array<std::atomic<std::uint64_t>, 600> byStatus_{};  // 0: none; beyond 599 counted at 599
    std::array<std::atomic<std::uint64_t>, LatencyBuckets.size() + 1> latency_{};  // the last: above all
    std::atomic<std::uint64_t> latencyMicros_{0};
    std::array<std::atomic<std::uint64_t>, 3> logins_{};
};

}  // namespace kestrane::service
