// Reading and editing the feed lines of the user's configuration.
#include "kestrane/service/user_feeds.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "kestrane/service/sources/feed_parser.h"
#include "kestrane/service/sources/url_fetcher.h"

namespace kestrane::service {
namespace {

// Lists, edits, tests and resets the news feeds in the user's configuration file. RunFeedsCommand
// picks the action; the edits load the configuration in use, change its text line by line with
// WithFeedAdded and WithFeedRemoved, and hand the result to WriteChecked, which parses it before
// WriteText replaces the file. Working on text rather than on the parsed configuration is what
// keeps the user's comments and other settings. Helpers report a problem as a string, where empty
// means success, and the commands turn it into an exit code.
constexpr const char* FeedsUsage =
    "usage: ticker-service feeds list | add TOPIC URL | remove TOPIC URL | import FILE [TOPIC] | export\n"
    "                            | test URL | reset\n"
    "  TOPIC: rt (Top Stories), rw (World News), rb (Business), rp (Politics),\n"
    "  rc (Technology), rs (Sports), re (Entertainment)\n";

// A carriage return is cut from the end only, where a file with CRLF line ends leaves one after
// getline. The result points into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The feed a line of a configuration names, if it is a feed line.
std::optional<TopicFeed> FeedOfLine(std::string_view line, const std::filesystem::path& base_dir) {
    line = Trim(line);
    if (line.empty() || line.front() == '#') return std::nullopt;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view key = Trim(line.substr(0, equals));
    if (!key.starts_with("feed ")) return std::nullopt;
    // Feeds are compared by what SourceUrlOf makes of the value, not by its spelling in the file,
    // so base_dir must be the directory the configuration is read against.
    return TopicFeed{std::string(Trim(key.substr(5))), SourceUrlOf(line.substr(equals + 1), base_dir)};
}

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Ends each line with a newline, so a text whose last line had none gains one: "a\nb" goes through
// Lines and comes back as "a\nb\n".
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::optional<std::string> ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // An empty file makes this insertion set the stream's fail bit, but str() still returns an
    // empty string, so an empty file stays distinct from one that cannot be opened.
    text << in.rdbuf();
    return text.str();
}

// Written beside and renamed over, so that a service reading it never sees half.
std::string WriteText(const std::filesystem::path& file, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // The error code is tested and not the return value, because create_directories also returns
    // false when the directory is already there.
    if (error) return "cannot make " + file.parent_path().string() + ": " + error.message();
    std::filesystem::path temporary = file;
    // The process id keeps two commands run at once from writing into the same temporary file.
    // Being in the same directory, it is on the same file system, which rename needs.
    temporary += ".new-" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing here brings out a write error, such as a full disk, before the rename can put a
        // cut-off file in place. The block then closes the stream.
        if (!out.flush()) return "cannot write " + temporary.string();
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return "cannot write " + file.string();
    }
    return {};
}

// The parsed configuration together with the raw text it came from: listing needs the first,
// editing the second. The path tells whether that text is already the user's own.
struct Loaded {
    ServiceConfig config;
    std::filesystem::path file;
    std::string text;
};

// The configuration in use: the user's own, else in_use.
std::variant<Loaded, std::string> LoadInUse(const std::filesystem::path& in_use) {
    std::error_code error;
    // An existing user file is the only one tried: when it cannot be read or parsed, its problem
    // is returned rather than in_use being taken quietly in its place.
    std::filesystem::path file = std::filesystem::exists(UserConfigFile(), error) ? UserConfigFile() : in_use;
    auto text = ReadText(file);
    if (!text) return "cannot read " + file.string();
    auto parsed = LoadServiceConfig(file);
    if (auto* problem = std::get_if<ConfigError>(&parsed)) return problem->message;
    return Loaded{std::get<ServiceConfig>(std::move(parsed)), file, *text};
}

// The user's configuration text to edit: theirs, or a new one made from the one in use.
std::string EditableText(const Loaded& loaded) {
    // The user's own text is returned untouched. Otherwise the new text exists just in memory
    // until WriteChecked saves it, so a failed edit creates no file.
    if (loaded.file == UserConfigFile()) return loaded.text;
    return "# The news ticker service's configuration, written by \"ticker-service feeds\" from\n"
           "# " + loaded.file.string() + ". Edit freely: feed changes keep every other line.\n" +
           PrintServiceConfig(loaded.config);
}

// Edited text ends up in the user's file, so parsing it and comparing its feeds both use this
// directory, even when the text was made from a configuration elsewhere.
std::filesystem::path UserBase() { return UserConfigFile().parent_path(); }

// Writes the user's configuration when the text reads as one; done: what it did.
int WriteChecked(const std::string& text, const std::string& done, std::ostream& out, std::ostream& err) {
    // Whatever is written must start the service: check before replacing the file.
    auto check = ParseServiceConfig(text, UserBase());
    // On a parse error nothing has been written yet, so the file in place stays as it was.
    if (auto* problem = std::get_if<ConfigError>(&check)) {
        err << "ticker-service: " << UserConfigFile().string() << ": " << problem->message << "\n";
        return 1;
    }
    if (std::string problem = WriteText(UserConfigFile(), text); !problem.empty()) {
        err << "ticker-service: " << problem << "\n";
        return 1;
    }
    out << done << " in " << UserConfigFile().string() << "\n";
    return 0;
}

// Applies each feed's change to the user's configuration and writes it once.
int ChangeFeeds(const std::filesystem::path& in_use, const std::vector<TopicFeed>& feeds, bool add,
                std::ostream& out, std::ostream& err) {
    auto loaded = LoadInUse(in_use);
    if (auto* problem = std::get_if<std::string>(&loaded)) {
        err << "ticker-service: " << *problem << "\n";
        return 1;
    }
    std::string text = EditableText(std::get<Loaded>(loaded));
    for (const TopicFeed& feed : feeds) {
        // Only an added feed is checked with FeedProblem. A removed one just has to match a line,
        // so a feed that would be refused today can still be taken out.
        if (add) {
            if (std::string problem = FeedProblem(feed); !problem.empty()) {
                err << "ticker-service: " << feed.url << ": " << problem << "\n";
                return 1;
            }
            // The functions read text through a view but build a new string, so assigning the
            // result back to text does not disturb what they read.
            text = WithFeedAdded(text, feed, UserBase());
        } else if (auto removed = WithFeedRemoved(text, feed, UserBase())) {
            text = std::move(*removed);
        } else {
            err << "ticker-service: no feed " << feed.url << " for " << feed.topic << "\n";
            // Leaving here drops the edits made so far in memory: a list of three feeds with a bad
            // second one changes nothing on disk.
            return 1;
        }
    }
    return WriteChecked(text, (add ? "added " : "removed ") + std::to_string(feeds.size()) +
                                  (feeds.size() == 1 ? " feed" : " feeds"),
                        out, err);
}

// Fetches a feed now, as a refresh would (through the feed a page names), and says
// what it holds or why it cannot be read.
int TestFeed(const std::string& url, std::ostream& out, std::ostream& err) {
    // The topic "rt" is there just to pass the topic check, so that a problem found here concerns
    // the URL.
    if (std::string problem = FeedProblem({"rt", url}); !problem.empty()) {
        err << "ticker-service: " << url << ": " << problem << "\n";
        return 1;
    }
    // Given to each fetch separately, so a page that leads to a feed gets 10 seconds for itself
    // and 10 more for the feed.
    constexpr std::chrono::seconds TimeLimit{10};
    std::string read_from = url;
    SourceReply reply = FetchSource(url, {}, TimeLimit);
    std::optional<NewsFeed> feed;
    if (reply.error.empty()) feed = ParseNewsFeed(reply.body, url);
    if (reply.error.empty() && !feed) {
        // A reply that arrived but is no feed may be a web page naming one. Just one such step is
        // followed: if the named URL does not hold a feed either, the test fails.
        if (std::string named = DiscoverFeedUrl(reply.body, url); !named.empty()) {
            // Set before the second fetch, so that a failure there is reported under the URL that
            // failed and not the page's.
            read_from = named;
            reply = FetchSource(named, {}, TimeLimit);
            if (reply.error.empty()) feed = ParseNewsFeed(reply.body, named);
        }
    }
    if (!reply.error.empty() || !feed) {
        err << "ticker-service: " << WithoutCredentials(read_from) << ": "
            << (reply.error.empty() ? "not a feed, and no page naming one" : reply.error) << "\n";
        return 1;
    }
    const std::string title = feed->title.empty() ? "(no title)" : TitleText(feed->title);
    out << title << ": " << feed->stories.size() << (feed->stories.size() == 1 ? " story" : " stories");
    if (read_from != url) out << ", from " << WithoutCredentials(read_from);
    out << "\n";
    return 0;
}

// The user's feeds become the default's again; every other line stays.
int ResetFeeds(const std::filesystem::path& in_use, std::ostream& out, std::ostream& err) {
    std::error_code error;
    // Without a user file the default is already in use, so there is nothing to change and this
    // counts as success.
    if (!std::filesystem::exists(UserConfigFile(), error)) {
        out << "the feeds in use are the default's\n";
        return 0;
    }
    auto mine = LoadInUse(in_use);
    // Read from in_use directly, since LoadInUse would prefer the user's file, which holds the
    // feeds being replaced.
    auto defaults = LoadServiceConfig(in_use);
    if (auto* problem = std::get_if<std::string>(&mine)) {
        err << "ticker-service: " << *problem << "\n";
        return 1;
    }
    if (auto* problem = std::get_if<ConfigError>(&defaults)) {
        err << "ticker-service: " << problem->message << "\n";
        return 1;
    }
    std::string text = std::get<Loaded>(mine).text;
    for (const TopicFeed& feed : ConfiguredFeeds(std::get<Loaded>(mine).config)) {
        // WithFeedRemoved takes out every line naming the feed, so for a feed configured twice the
        // second pass finds none; that is no error here and the text is kept.
        if (auto removed = WithFeedRemoved(text, feed, UserBase())) text = std::move(*removed);
    }
    const std::vector<TopicFeed> feeds = ConfiguredFeeds(std::get<ServiceConfig>(defaults));
    for (const TopicFeed& feed : feeds) text = WithFeedAdded(text, feed, UserBase());
    return WriteChecked(text, "the default's " + std::to_string(feeds.size()) + " feeds", out, err);
}

}  // namespace

std::vector<TopicFeed> ConfiguredFeeds(const ServiceConfig& config) {
    std::vector<TopicFeed> feeds;
    for (const SourceSpec& source : config.sources)
        if (source.kind == SourceKind::News) feeds.push_back({source.topic, source.url});
    return feeds;
}

// Returns an empty string for a feed that may be configured, else a message for the user. It looks
// at the text alone and fetches nothing.
std::string FeedProblem(const TopicFeed& feed) {
    if (TopicName(feed.topic).empty()) return "the topics are rt rw rb rp rc rs re";
    // A line break in the URL would start a new configuration line, and Trim would cut blanks at
    // its ends. Taking unsigned char keeps bytes from 0x80 up, as in UTF-8, from comparing as
    // negative and being refused.
    bool breaks_line = std::any_of(feed.url.begin(), feed.url.end(),
                                   [](unsigned char c) { return c <= ' ' || c == 0x7F; });
    if (breaks_line || feed.url.empty()) return "a feed URL has no spaces or control characters";
    std::string lower = feed.url.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!lower.starts_with("http://") && !lower.starts_with("https://") && !lower.starts_with("file://"))
        return "a feed is an http://, https:// or file:// URL";
    return {};
}

std::string WithFeedAdded(std::string_view text, const TopicFeed& feed, const std::filesystem::path& base_dir) {
    std::vector<std::string> lines = Lines(text);
    std::size_t after = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto named = FeedOfLine(lines[i], base_dir);
        if (!named) continue;
        // The feed is already there, so the text goes back byte for byte, without the newline
        // Joined might add.
        if (*named == feed) return std::string(text);
        after = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), "feed " + feed.topic + " = " + feed.url);
    return Joined(lines);
}

std::optional<std::string> WithFeedRemoved(std::string_view text, const TopicFeed& feed,
                                           const std::filesystem::path& base_dir) {
    std::vector<std::string> lines = Lines(text);
    auto removed = std::remove_if(lines.begin(), lines.end(), [&](const std::string& line) {
        auto named = FeedOfLine(line, base_dir);
        return named && *named == feed;
    });
    // No match is told apart from a changed text, so ChangeFeeds can report a feed that is not
    // there while ResetFeeds passes over it.
    if (removed == lines.end()) return std::nullopt;
    lines.erase(removed, lines.end());
    return Joined(lines);
}

int RunFeedsCommand(const std::vector<std::string>& args, const std::filesystem::path& in_use, std::ostream& out,
                    std::ostream& err) {
    const std::string command = args.empty() ? std::string() : args[0];
    // The argument count is part of each match, so a known command with too few or too many
    // arguments falls through to the usage text and exit code 2, while a command that fails
    // returns 1.
    if ((command == "list" || command == "export") && args.size() == 1) {
        auto loaded = LoadInUse(in_use);
        if (auto* problem = std::get_if<std::string>(&loaded)) {
            err << "ticker-service: " << *problem << "\n";
            return 1;
        }
        std::vector<TopicFeed> feeds = ConfiguredFeeds(std::get<Loaded>(loaded).config);
        if (command == "export") {
            out << WriteOpml(feeds);
        } else {
            for (const TopicFeed& feed : feeds) out << feed.topic << " " << feed.url << "\n";
        }
        return 0;
    }
    if (command == "test" && args.size() == 2) return TestFeed(args[1], out, err);
    if (command == "reset" && args.size() == 1) return ResetFeeds(in_use, out, err);
    if ((command == "add" || command == "remove") && args.size() == 3)
        return ChangeFeeds(in_use, {{args[1], args[2]}}, command == "add", out, err);
    if (command == "import" && (args.size() == 2 || args.size() == 3)) {
        constexpr std::uintmax_t LargestList = 4 * 1024 * 1024;
        std::error_code error;
        // On failure file_size returns the largest uintmax_t, which would pass for a huge file, so
        // the error is checked too; ReadText then reports a file that cannot be read. Exactly
        // 4194304 bytes is still accepted.
        if (std::filesystem::file_size(args[1], error) > LargestList && !error) {
            err << "ticker-service: " << args[1] << ": larger than 4 MB\n";
            return 1;
        }
        auto text = ReadText(args[1]);
        // Both an unreadable file and one that is not OPML leave feeds empty; text tells the two
        // apart for the message.
        auto feeds = text ? ReadOpml(*text, args.size() == 3 ? args[2] : "") : std::nullopt;
        if (!feeds) {
            err << "ticker-service: " << args[1] << ": " << (text ? "not an OPML list" : "cannot read it") << "\n";
            return 1;
        }
        return ChangeFeeds(in_use, *feeds, true, out, err);
    }
    err << FeedsUsage;
    return 2;
}

}  // namespace kestrane::service
