// What a handler keeps past its reply: freed with the bag, the last kept
// first, and only once however the bag is moved.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "yolt/webview/invoke.hpp"
#include "yolt/window/commands/after_reply.hpp"
#include "yolt/window/commands/models_shapes.hpp"

namespace yolt::window {
namespace {

// Says its name into `freed` when it goes (a moved-from one says nothing).
struct Named {
  std::string name;
  std::vector<std::string>* freed;
  Named(std::string n, std::vector<std::string>& log) : name(std::move(n)), freed(&log) {}
  Named(Named&& other) noexcept : name(std::move(other.name)), freed(std::exchange(other.freed, nullptr)) {}
  Named(const Named&) = delete;
  ~Named() {
    if (freed) freed->push_back(name);
  }
};

TEST(AfterReply, FreesTheLastKeptFirstAndEachOnce) {
  std::vector<std::string> freed;
  {
    AfterReply after;
    EXPECT_TRUE(after.empty());
    after.keep(Named("index", freed));
    after.keep(Named("reader", freed));
    after.keep(std::make_unique<Named>("records", freed));
    EXPECT_FALSE(after.empty());
    EXPECT_TRUE(freed.empty());
    AfterReply moved(std::move(after));
    EXPECT_TRUE(freed.empty());
    AfterReply target;
    target.keep(Named("target's own", freed));
    target = std::move(moved);
    EXPECT_EQ(freed, std::vector<std::string>{"target's own"});
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"target's own", "records", "reader", "index"}));

  freed.clear();
  AfterReply early;
  early.keep(Named("one", freed));
  early.release();
  EXPECT_EQ(freed, std::vector<std::string>{"one"});
  EXPECT_TRUE(early.empty());
}

TEST(AfterReply, WhatIsKeptOutlivesTheAnswer) {
  std::vector<std::string> freed;
  std::vector<std::string> seen;  // what had been freed when the answer went
  {
    AfterReply after;
    webview::Resolver resolver([&](bool, std::string text) {
      seen = freed;
      seen.push_back(text);
    });
    auto answer = [&]() -> Outcome<int> {
      after.keep(Named("records", freed));
      return 7;
    };
    reply_with(resolver, answer(), [](int value, std::string& out) { out += std::to_string(value); });
  }
  EXPECT_EQ(seen, std::vector<std::string>{"7"});
  EXPECT_EQ(freed, std::vector<std::string>{"records"});
}

}  // namespace
}  // namespace yolt::window
