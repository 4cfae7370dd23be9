// ScrollStep on a 20000-byte text of 400 headlines in a 600 x 20 strip: a whole frame
// near the end of the cycle should cost about what one at its start costs, and a
// step that shifts the last frame a small part of either, also over short quotes.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <string>

#include "kestrane/display/ticker_renderer.h"

namespace {

using namespace kestrane::display;

// Eight topics of 50 headlines, each topic a caption and one body.
std::string FourHundredHeadlines() {
    std::string text;
    const char* codes = "{}~!@^?{";
    for (int topic = 0; topic < 8; ++topic) {
        text += std::string(1, codes[topic]) + "Topic " + std::to_string(topic) + ":  |" + codes[topic];
        for (int h = 0; h < 50; ++h) {
            std::string headline = "Headline " + std::to_string(topic * 50 + h) + " on the markets and more";
            text += headline + std::string(size_t(std::max<int>(0, 45 - int(headline.size()))), '.') + "  \x95  ";
        }
        text += "|";
    }
    return text + "  ";
}

// Quote pairs of about 2000 bytes: many short segments on the strip at once.
std::string QuotePairs() {
    std::string text;
    for (int i = 0; text.size() < 2000; ++i) {
        text += "SYM" + std::to_string(1000 + i).substr(1) + "|" + (i % 3 ? "+" : "-") + std::to_string(i % 97) +
                " 1/4|";
    }
    return text + "  ";
}

struct Strip {
    explicit Strip(const std::string& text = FourHundredHeadlines(), int width = 600)
        : frame(MakeTickerFrameText(text, {}, *fonts->metrics, 1024)), surface(width, 20, QImage::Format_RGB32) {
        renderer.SetFonts(fonts);
    }
    std::shared_ptr<const TickerFonts> fonts = CreateTickerFonts(20, true);
    std::shared_ptr<const TickerFrameText> frame;
    QImage surface;
    TickerRenderer renderer;
    ScrollState scroll;  // held: each case sets the offset itself
};

// Whole-frame compositions: the offset jumps 300 pixels each step, too far to shift.
void StepAt(benchmark::State& state, bool nearEnd) {
    Strip strip;
    const int32_t offset = nearEnd ? strip.frame->cycleWidth - 310 : 0;
    bool jumped = false;
    for (auto _ : state) {
        strip.scroll.SetOffset(offset + (jumped ? 300 : 0));
        jumped = !jumped;
        strip.renderer.ScrollStep(strip.surface, strip.frame, strip.scroll, TickerColors::Defaults(), {});
        benchmark::DoNotOptimize(strip.surface.constBits());
    }
    state.counters["text_bytes"] = double(strip.frame->text.size());
    state.counters["cycle_width"] = strip.frame->cycleWidth;
    state.counters["composed_columns"] = strip.renderer.ComposedColumns();
}

void BM_ScrollStepAtStart(benchmark::State& state) { StepAt(state, false); }
void BM_ScrollStepNearCycleEnd(benchmark::State& state) { StepAt(state, true); }

// The window's frame at speed 2: 4 pixels on from the last one, so the last frame
// is shifted and only the uncovered columns are composed. The wrap (a whole frame)
// comes once per cycle.
void StepShifted(benchmark::State& state, Strip& strip) {
    int32_t offset = 0;
    for (auto _ : state) {
        offset = (offset + 4) % strip.frame->cycleWidth;
        strip.scroll.SetOffset(offset);
        strip.renderer.ScrollStep(strip.surface, strip.frame, strip.scroll, TickerColors::Defaults(), {});
        benchmark::DoNotOptimize(strip.surface.constBits());
    }
    state.counters["composed_columns"] = strip.renderer.ComposedColumns();
}

void BM_ScrollStepShifted(benchmark::State& state) {
    Strip strip;
    StepShifted(state, strip);
}

// The same over quote pairs, at the two widths the CPU benchmark runs.
void BM_ScrollStepShiftedQuotes(benchmark::State& state) {
    Strip strip(QuotePairs(), int(state.range(0)));
    StepShifted(state, strip);
}

// The first step after a new text also lays it out.
void BM_ScrollStepNewText(benchmark::State& state) {
    Strip strip;
    for (auto _ : state) {
        auto fresh = std::make_shared<TickerFrameText>(*strip.frame);
        strip.renderer.ScrollStep(strip.surface, fresh, strip.scroll, TickerColors::Defaults(), {});
    }
}

BENCHMARK(BM_ScrollStepAtStart);
BENCHMARK(BM_ScrollStepNearCycleEnd);
BENCHMARK(BM_ScrollStepShifted);
BENCHMARK(BM_ScrollStepShiftedQuotes)->Arg(600)->Arg(1900);
BENCHMARK(BM_ScrollStepNewText);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
