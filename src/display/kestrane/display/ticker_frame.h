// What the UpdateThread hands to the UI thread: a finished frame text, published in
// one step, and the scroll state that both threads touch.
//
// A TickerFrameText is never changed once published; the UI thread takes the latest
// snapshot at each tick and so never sees a text, width or link table half written.
// The offset wraps at the CycleWidth of the snapshot being shown, so offset and width
// always belong to the same text.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kestrane/display/link_table.h"
#include "kestrane/display/text_encoding.h"
#include "kestrane/display/text_metrics.h"

namespace kestrane::display {

struct TickerFrameText {
    std::string text;        // one cycle and its repetitions
    int32_t cycleWidth = 0;  // ScrollOffset wraps here
    LinkTable links;
    TextEncoding encoding = TextEncoding::Windows1252;
};

// Measures `cycle` (repetitions, CycleWidth) into a frame text ready to publish.
std::shared_ptr<const TickerFrameText> MakeTickerFrameText(std::string cycle, LinkTable links,
                                                           const TextMetrics& metrics, int32_t screenWidth,
                                                           TextEncoding encoding = TextEncoding::Windows1252);

// Holds the latest published value of T. Publish and Latest may run on any thread;
// a reader keeps the snapshot it took for as long as it needs it.
template <class T>
class SnapshotSlot {
public:
    void Publish(std::shared_ptr<const T> value) {
        std::lock_guard lock(mutex_);
        value_.swap(value);
    }
    std::shared_ptr<const T> Latest() const {  // null until the first Publish
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const T> value_;
};

// The frame text being shown, and the metrics of the current fonts for measuring
// on the UpdateThread.
using TickerFrameSlot = SnapshotSlot<TickerFrameText>;
using TextMetricsSlot = SnapshotSlot<TextMetrics>;

// The move of one step and the wrap: forward from cycleWidth gives 1, backward from 0
// gives cycleWidth - 1. While held, only the wrap applies.
int32_t MoveScrollOffset(int32_t offset, bool hold, bool forward, int32_t cycleWidth);

class ScrollState {
public:
    int32_t Offset() const { return offset_.load(); }
    void SetOffset(int32_t offset) { offset_.store(offset); }
    bool Hold() const { return hold_.load(); }
    void SetHold(bool hold) { hold_.store(hold); }
    bool Forward() const { return forward_.load(); }
    void SetForward(bool forward) { forward_.store(forward); }

    // One step's move; an offset set meanwhile by another thread is not lost.
    void Step(int32_t cycleWidth);

private:
    std::atomic<int32_t> offset_{0};
    std::atomic<bool> hold_{true};  // nothing moves before the first text is in place
    std::atomic<bool> forward_{true};
};

}  // namespace kestrane::display
