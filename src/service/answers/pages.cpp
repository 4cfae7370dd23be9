// HTML of the service's pages.
#include "kestrane/service/answers/pages.h"

#include <cstdio>
#include <vector>

#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/answers/ticker_text.h"
#include "kestrane/base/ascii.h"
#include "kestrane/base/markup.h"

namespace kestrane::service {
namespace {

// Builds each HTML page as one string and returns it whole. Every public function assembles its
// body and hands it to Page, which adds the head, the heading and the row of links. Page escapes
// the title but inserts the body as markup, so a body must escape request and feed text before it
// gets there. Stories reach both the personal page and the search results through StoryItem. The
// functions keep no state between calls and only read the snapshot and selection they are given.
std::string Page(std::string_view title, std::string_view body) {
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
    html += base::MarkupEscape(title);
    html += "</title></head>\n<body>\n<h1>";
    html += base::MarkupEscape(title);
    html += "</h1>\n";
    html += body;
    html += "\n<p><a href=\"/ktr/\">My page</a> | <a href=\"/lookup.html\">Quotes</a> | "
            "<a href=\"/bin/search?p=&amp;a=i\">Search</a></p>\n</body></html>\n";
    return html;
}

// The pages are UTF-8, so a title shows in its own letters.
std::string StoryItem(const Story& story) {
    std::string item = "<li>";
    // Decoding comes before escaping: a feed title holding "&amp;amp;" is first turned into "&",
    // then written as markup once. Escaping the raw title would show the entity's letters to the
    // reader.
    const std::string title = base::MarkupEscape(ToUtf8TickerText(story.title, 400));
    // A link that fails the test, such as one that is neither http nor https, costs the story its
    // anchor but not its place: the title is listed as plain text.
    if (IsServableLink(story.link)) {
        item += "<a href=\"" + base::MarkupEscape(story.link) + "\">" + title + "</a>";
    } else {
        item += title;
    }
    return item + "</li>\n";
}

std::string Lower(std::string_view text) { return base::AsciiLower(text); }

// Splits on the space character alone and lower-cases each word, so "Oil  Prices" gives "oil" and
// "prices". It stops after ten words and ignores the rest, which bounds the work SearchPage does
// for each story. Empty or blank text gives an empty list.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < text.size() && words.size() < 10) {
        std::size_t start = text.find_first_not_of(' ', pos);
        if (start == std::string_view::npos) break;
        // For the last word find gives npos; substr then clamps the huge count to the end of the
        // text, and pos is set to the size to end the loop.
        std::size_t end = text.find(' ', start);
        words.push_back(Lower(text.substr(start, end - start)));
        pos = end == std::string_view::npos ? text.size() : end;
    }
    return words;
}

}  // namespace

std::string PersonalPage(const std::optional<std::string>& user, const std::optional<ContentSelection>& selection,
                         const ContentSnapshot& snapshot) {
    // Both values are dereferenced below without another test, so a user without a stored
    // selection gets this page too.
    if (!user || !selection) {
        return Page("My Orvia!",
                    "<p>Not logged in from this computer. Turn on \"My Orvia!\" in the ticker's "
                    "preferences with your user id and password; the ticker logs in and this page "
                    "then shows your selection.</p>");
    }
    std::string body = "<p>Logged in as <b>" + base::MarkupEscape(*user) + "</b>. Your ticker shows:</p>\n<ul>\n";
    if (!selection->symbols.empty()) {
        body += "<li>Quotes:";
        for (const std::string& symbol : selection->symbols) body += " " + base::MarkupEscape(symbol);
        body += "</li>\n";
    }
    if (selection->weather) {
        body += "<li>Weather (";
        body += selection->unit == TemperatureUnit::Fahrenheit ? "Fahrenheit" : "Celsius";
        body += "):";
        for (const std::string& airport : selection->airports) body += " " + base::MarkupEscape(airport);
        body += "</li>\n";
    }
    body += "<li>" + std::to_string(selection->stories) + " stories of each topic</li>\n</ul>\n";
    for (const std::string& topic : selection->topics) {
        body += "<h2>" + base::MarkupEscape(TopicCaption(topic)) + "</h2>\n<ul>\n";
        // The heading is already written, so a topic the snapshot does not hold shows with an
        // empty list instead of vanishing from the page.
        auto found = snapshot.storiesByTopic.find(topic);
        if (found != snapshot.storiesByTopic.end()) {
            int shown = 0;
            for (const Story& story : found->second) {
                // The count is compared before it is raised: with 2 stories asked for, the third
                // pass sees 2 and stops. With 0 the first pass stops.
                if (shown++ == selection->stories) break;
                body += StoryItem(story);
            }
        }
        body += "</ul>\n";
    }
    return Page("My Orvia!", body);
}

std::string SearchPage(std::string_view terms, const ContentSnapshot& snapshot) {
    std::vector<std::string> words = Words(terms);
    std::string body =
        "<form action=\"/bin/search\" method=\"get\"><input name=\"p\" value=\"" + base::MarkupEscape(terms) +
        "\"><input type=\"hidden\" name=\"a\" value=\"i\"> <input type=\"submit\" value=\"Search\"></form>\n";
    // Without this return a blank search would match every story, since the test below starts as
    // true and no word could make it false.
    if (words.empty()) return Page("Search the headlines", body);
    std::string results;
    int found = 0;
    for (const auto& [topic, stories] : snapshot.storiesByTopic) {
        for (const Story& story : stories) {
            // A word is found in the title as written or in its Latin letters, so
            // "Москва" and "Moskva" both find a Moscow headline.
            const std::string title = Lower(ToUtf8TickerText(story.title, 400));
            // The same title in ASCII. Both forms are lower-cased like the words, and a word
            // matches anywhere inside them, so "art" also finds "Party".
            const std::string latin = Lower(ToTickerText(story.title, 400));
            bool all = true;
            for (const std::string& word : words)
                all = all && (title.find(word) != std::string::npos || latin.find(word) != std::string::npos);
            // At 100 results the remaining stories are passed over, so the count printed below
            // tops out at 100. A story filed under two topics is counted and listed once for each.
            if (!all || found == 100) continue;
            ++found;
            results += StoryItem(story);
        }
    }
    // The results were gathered in a string of their own because the count stands above the list
    // and is known only after the loops.
    body += "<p>" + std::to_string(found) + " headlines found for <b>" + base::MarkupEscape(terms) + "</b>.</p>\n";
    if (found > 0) body += "<ul>\n" + results + "</ul>\n";
    return Page("Search the headlines", body);
}

// The body goes out as markup, so the placeholders are plain capitals; names in angle brackets
// would be read as tags.
std::string SignUpPage() {
    return Page("Sign up",
                "<p>Accounts of this service are added by the person who runs it:</p>\n"
                "<pre>ticker-service adduser USERS-FILE USER-ID</pre>\n"
                "<p>It asks for the password on its input. Then turn on \"My Orvia!\" in the "
                "ticker's preferences with that user id and password.</p>");
}

std::string QuoteLookupPage(const ContentSnapshot& snapshot) {
    std::string body = "<p>Symbols with quotes on this service:</p>\n<table>\n"
                       "<tr><th>Symbol</th><th>Price</th><th>Change</th></tr>\n";
    for (const auto& [symbol, quote] : snapshot.quotes) {
        char numbers[96];
        // The plus flag writes a sign for gains too: 0.25 becomes "+0.25". The tags take 18 of the
        // 96 bytes, and snprintf cuts anything longer instead of writing past the buffer.
        std::snprintf(numbers, sizeof numbers, "<td>%.2f</td><td>%+.2f</td>", quote.price, quote.change);
        // The symbol is escaped but numbers is not, because it carries its own cell tags.
        body += "<tr><td>" + base::MarkupEscape(symbol) + "</td>" + numbers + "</tr>\n";
    }
    return Page("Quote lookup", body + "</table>");
}

std::string PartnerPage() {
    return Page("Partner", "<p>The ticker's content comes from this local content service, which "
                           "gathers news feeds, quotes and weather reports.</p>");
}

std::string IndexPage() {
    return Page("Ticker content service", "<p>This service feeds the desktop ticker.</p>");
}

}  // namespace kestrane::service
