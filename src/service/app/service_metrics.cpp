// The service's counters and their text forms.
#include "kestrane/service/service_metrics.h"

#include <algorithm>
#include <cstdio>

namespace kestrane::service {
namespace {

// Counts answered requests, their durations and login outcomes in atomic counters, and prints them
// with the caller's gauges as Prometheus text or as a short health page. Answered and Login may
// run on several threads at once; they add with relaxed order because the counters guard no other
// data. PrometheusText loads the counters one by one without stopping the writers, so a scrape can
// show a request in one metric and not yet in another. HealthText reads no counter, just the
// upstream states it is given.
std::string Number(double value) {
    char text[32];
    // Six significant digits without trailing zeros: 0.250 prints as 0.25 and 10.0 as 10.
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Name and help are written without escaping, so callers must pass no newline or backslash. It
// goes once before a metric's samples.
void Help(std::string& text, const char* name, const char* type, const char* help) {
    text += "# HELP ";
    text += name;
    text += ' ';
    text += help;
    text += "\n# TYPE ";
    text += name;
    text += ' ';
    text += type;
    text += '\n';
}

}  // namespace

void ServiceMetrics::Answered(int status, std::chrono::microseconds took) {
    // Clamping keeps the index within 0 to 599: a status of -1 counts in slot 0, printed as
    // "none", and 700 counts as 599.
    byStatus_[static_cast<std::size_t>(std::clamp(status, 0, 599))].fetch_add(1, std::memory_order_relaxed);
    const double seconds = static_cast<double>(took.count()) / 1e6;
    // The first bound not below the time is taken, which matches Prometheus's inclusive le: with a
    // bound of 0.1, 100000 microseconds is 0.1 seconds and falls in that bucket. A time above the
    // last bound gives the index one past it, so latency_ needs one slot more than LatencyBuckets.
    const auto bucket = std::lower_bound(LatencyBuckets.begin(), LatencyBuckets.end(), seconds) - LatencyBuckets.begin();
    latency_[static_cast<std::size_t>(bucket)].fetch_add(1, std::memory_order_relaxed);
    // A negative duration cast to unsigned would add a huge number to the sum, so it adds 0
    // instead.
    latencyMicros_.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(0, took.count())),
                             std::memory_order_relaxed);
}

void ServiceMetrics::Login(LoginOutcome outcome) {
    logins_[static_cast<std::size_t>(outcome)].fetch_add(1, std::memory_order_relaxed);
}

std::string ServiceMetrics::PrometheusText(const Gauges& gauges) const {
    std::string text;
    Help(text, "kestrane_http_requests_total", "counter", "Requests by the status of their answer (none: no answer went out).");
    for (std::size_t status = 0; status < byStatus_.size(); ++status) {
        const std::uint64_t count = byStatus_[status].load(std::memory_order_relaxed);
        if (count == 0) continue;
        text += "kestrane_http_requests_total{status=\"" + (status == 0 ? std::string("none") : std::to_string(status)) +
                "\"} " + std::to_string(count) + "\n";
    }
    Help(text, "kestrane_http_request_duration_seconds", "histogram", "Time from the request line to the answer's last byte.");
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < latency_.size(); ++i) {
        // Each slot holds its own bucket's count, while Prometheus wants running totals: slots of
        // 3, 2 and 1 print as 3, 5 and 6.
        cumulative += latency_[i].load(std::memory_order_relaxed);
        const std::string bound = i < LatencyBuckets.size() ? Number(LatencyBuckets[i]) : std::string("+Inf");
        text += "kestrane_http_request_duration_seconds_bucket{le=\"" + bound + "\"} " + std::to_string(cumulative) + "\n";
    }
    text += "kestrane_http_request_duration_seconds_sum " +
            Number(static_cast<double>(latencyMicros_.load(std::memory_order_relaxed)) / 1e6) + "\n";
    // Taken from the running total, not counted apart, so it equals the +Inf bucket even while
    // requests are being recorded.
    text += "kestrane_http_request_duration_seconds_count " + std::to_string(cumulative) + "\n";

    Help(text, "kestrane_http_connections", "gauge", "Connections open now.");
    text += "kestrane_http_connections " + std::to_string(gauges.connections) + "\n";
    Help(text, "kestrane_log_lines_dropped_total", "counter", "Log lines lost because the log did not take them.");
    text += "kestrane_log_lines_dropped_total " + std::to_string(gauges.logLinesDropped) + "\n";

    Help(text, "kestrane_logins_total", "counter", "Logins by outcome.");
    // Login indexes by the outcome's value, so these names must follow the order of LoginOutcome,
    // and a new outcome needs a name here or the loop reads past the array.
    static constexpr const char* Outcomes[] = {"good", "bad", "busy"};
    for (std::size_t i = 0; i < logins_.size(); ++i)
        text += std::string("kestrane_logins_total{outcome=\"") + Outcomes[i] + "\"} " +
                std::to_string(logins_[i].load(std::memory_order_relaxed)) + "\n";

    if (gauges.upstreams.empty()) return text;
    Help(text, "kestrane_upstream_requests_total", "counter", "Requests sent to an upstream.");
    // Each metric has its own loop over the upstreams because the text format wants a metric's
    // samples together under their header.
    for (const Upstream& u : gauges.upstreams)
        text += "kestrane_upstream_requests_total{upstream=\"" + u.kind + "\"} " + std::to_string(u.requests) + "\n";
    Help(text, "kestrane_upstream_errors_total", "counter", "Upstream requests that failed or answered an error.");
    for (const Upstream& u : gauges.upstreams)
        text += "kestrane_upstream_errors_total{upstream=\"" + u.kind + "\"} " + std::to_string(u.failures) + "\n";
    Help(text, "kestrane_upstream_refused_names_total", "counter", "New names not taken on, over a client's share.");
    for (const Upstream& u : gauges.upstreams)
        text += "kestrane_upstream_refused_names_total{upstream=\"" + u.kind + "\"} " + std::to_string(u.refusedNames) +
                "\n";
    Help(text, "kestrane_upstream_backing_off", "gauge", "1 while an upstream is not asked after errors.");
    for (const Upstream& u : gauges.upstreams)
        text += "kestrane_upstream_backing_off{upstream=\"" + u.kind + "\"} " + (u.backingOff ? "1" : "0") + "\n";
    const bool any_budget = std::any_of(gauges.upstreams.begin(), gauges.upstreams.end(),
                                        [](const Upstream& u) { return u.dayLeft.has_value(); });
    if (any_budget) {
        Help(text, "kestrane_upstream_budget_left", "gauge", "Requests an upstream's daily limit allows now.");
        for (const Upstream& u : gauges.upstreams) {
            // An upstream without a daily limit gets no sample, since a 0 would read as a spent
            // limit.
            if (u.dayLeft)
                text += "kestrane_upstream_budget_left{upstream=\"" + u.kind + "\"} " + std::to_string(*u.dayLeft) + "\n";
        }
    }
    return text;
}

std::string ServiceMetrics::HealthText(const Gauges& gauges) {
    std::string text = "ready\n";
    for (const Upstream& u : gauges.upstreams) {
        text += u.kind + ": ";
        // Backing off is told first: an upstream that is backing off with dayLeft at 0 shows just
        // the errors.
        if (u.backingOff) text += "backing off after errors";
        else if (u.dayLeft && *u.dayLeft <= 0) text += "daily limit spent for now";
        else text += "ok";
        text += '\n';
    }
    return text;
}

}  // namespace kestrane::service
