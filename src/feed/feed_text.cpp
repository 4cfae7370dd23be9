// The feed step: sponsor section, cache or login and content request, parsing.
#include "kestrane/feed/feed_text.h"

#include <optional>
#include <string>

#include "kestrane/display/ticker_text.h"
#include "kestrane/feed/cache_file.h"
#include "kestrane/feed/feed_answer_parser.h"
#include "kestrane/feed/sponsor_content.h"

namespace kestrane::feed {
namespace {

// Answers end at their first zero byte for every test made on them.
std::string_view UpToZero(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

bool Contains(std::string_view bytes, std::string_view text) {
    return UpToZero(bytes).find(text) != std::string_view::npos;
}

class FeedStep {
public:
    FeedStep(const FeedContext& context, FeedState& state, const FeedRequestSettings& settings, FeedBuffer& out,
             display::LinkTable& links)
        : context_(context), state_(state), settings_(settings), out_(out), links_(context.metrics, links) {}

    FeedOutcome Run() {
        out_.Clear();
        const std::optional<bool> sponsorTopicStart = SponsorSection();
        std::optional<std::string> answer;
        if (state_.rebuildFromCache) {
            answer = ReadCacheFile(File(platform::ProgramFile::NewsCache), MaxAnswerBytes);
            if (!answer) ShowContactingInFirstCycle();
        }
        if (!answer) {
            const std::optional<FeedOutcome> failure = Download(answer);
            if (failure) return *failure;
        }
        if (!sponsorTopicStart) {
            links_.BeginNewText();
            out_.Clear();
        }
        Parse(*answer, sponsorTopicStart.value_or(false));
        return FeedOutcome::Parsed;
    }

private:
    std::filesystem::path File(platform::ProgramFile file) const { return context_.files.Path(file); }

    void ShowContactingInFirstCycle() const {
        if (state_.firstCycle && context_.showContacting) context_.showContacting();
    }

    // The topic start the section left, or nullopt when none was written.
    std::optional<bool> SponsorSection() {
        std::optional<std::string> list;
        if (state_.rebuildFromCache) {
            list = ReadCacheFile(File(platform::ProgramFile::SponsorCache), MaxAnswerBytes);
            if (!list) ShowContactingInFirstCycle();
        }
        if (!list) {
            const std::string url = ReadSponsorKey(File(platform::ProgramFile::SponsorIni), SponsorNews);
            if (url.empty()) return std::nullopt;
            platform::HttpResponse response = context_.http.Get({url, AcceptHeaders, false, MaxAnswerBytes});
            if (!response.opened) return std::nullopt;
            WriteCacheFile(File(platform::ProgramFile::SponsorCache), response.body);  // a list that cannot be kept is used all the same
            list = std::move(response.body);
        }
        return WriteSponsorSection(ReadSponsorKey(File(platform::ProgramFile::SponsorIni), SponsorCaption), *list, out_, links_);
    }

    // Fills answer from the service, or returns the outcome that ends the step.
    std::optional<FeedOutcome> Download(std::optional<std::string>& answer) {
        for (;;) {
            if (settings_.useMyOrvia && (state_.firstCycle || state_.loginChanged) && !LogIn()) {
                out_.Replace(display::notices::BadLogin);
                return FeedOutcome::BadLogin;
            }
            const std::string url = ContentRequestUrl(context_.store, settings_, context_.builtInDataUrl);
            platform::HttpResponse response =
                context_.http.Get({url, AnnouncingContentHeaders(settings_.serviceBranding), false, MaxAnswerBytes});
            if (!response.opened) return FeedOutcome::NotReachable;
            if (Contains(response.body, "Please restart") && !state_.restartRetried) {
                state_.loginChanged = true;
                state_.restartRetried = true;
                continue;
            }
            if (!HasSectionMarker(response.body)) return NoDataOverLastAnswer();
            WriteCacheFile(File(platform::ProgramFile::NewsCache), response.body);  // parsed all the same when it cannot be kept
            answer = std::move(response.body);
            return std::nullopt;
        }
    }

    // Bytes that hold no content replace neither "News.Dat" nor the headlines: the
    // notice leads, and the last answer kept follows it.
    FeedOutcome NoDataOverLastAnswer() {
        out_.Replace(display::notices::NoData);
        const std::optional<std::string> kept = ReadCacheFile(File(platform::ProgramFile::NewsCache), MaxAnswerBytes);
        if (kept && HasSectionMarker(*kept)) {
            links_.BeginNewText();
            Parse(*kept, false);
        }
        return FeedOutcome::NoData;
    }

    // Parses the answer after what out holds, in the answer's encoding, and closes
    // the text. A UTF-8 text that Windows-1252 can hold whole is kept in that code
    // page, so it is drawn exactly as such text always was.
    void Parse(std::string_view answer, bool topicStart) {
        if (AnswerEncoding(answer) == display::TextEncoding::Utf8) {
            out_.ConvertToUtf8();
            links_.SetEncoding(display::TextEncoding::Utf8);
        }
        ParseFeedAnswer(answer, out_, links_, {settings_.useMyOrvia, topicStart});
        out_.Append('|');  // the parser always leaves room for it
        out_.NarrowWhenPossible();
    }

    // false only when two answers were no "OK"; a login that cannot be opened lets
    // the content request go ahead without it.
    bool LogIn() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string base = attempt == 0 ? context_.store.ReadText(settings::names::LoginServer) : std::string();
            if (base.empty()) base = context_.builtInLoginUrl;
            const platform::HttpResponse response = context_.http.Get(
                {LoginUrl(base, settings_.userId, settings_.password), AcceptHeaders, false, MaxAnswerBytes});
            if (!response.opened) return true;
            if (Contains(response.body, "OK")) {
                state_.loginChanged = false;
                return true;
            }
        }
        return false;
    }

    const FeedContext& context_;
    FeedState& state_;
    const FeedRequestSettings& settings_;
    FeedBuffer& out_;
    display::LinkRecorder links_;
};

}  // namespace

std::string ContentRequestUrl(const settings::SettingsStore& store, const FeedRequestSettings& settings,
                              std::string_view builtInDataUrl) {
    std::string base = store.ReadText(settings::names::DataServer);
    if (base.empty()) base = builtInDataUrl;
    const std::string airports =
        settings.weather && !settings.useMyOrvia ? store.ReadText(settings::names::Airports) : "";
    return ContentUrl(base, settings, airports);
}

FeedOutcome BuildFeedText(const FeedContext& context, FeedState& state, const FeedRequestSettings& settings,
                          FeedBuffer& out, display::LinkTable& links) {
    return FeedStep(context, state, settings, out, links).Run();
}

}  // namespace kestrane::feed
