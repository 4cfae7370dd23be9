// Reads the stories of an RSS 2.0 (also RSS 1.0) or Atom feed with expat.
// It takes the feed's bytes and returns its items' titles and links; items without
// a title or a link are left out. A document that is not well-formed yields nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "kestrane/service/model/content.h"

namespace kestrane::service {

inline constexpr std::size_t MaxStoriesPerFeed = 100;

// nullopt when the bytes are not a well-formed XML document.
std::optional<std::vector<Story>> ParseNewsFeed(std::string_view xml);

}  // namespace kestrane::service
