/*
 * Checks which strings may be handed to the desktop for opening, how a link's scheme is matched to
 * a handler, and what the xdg tools receive. The first two tests use a FakeDesktop, set up through
 * its fields, which records what it was asked to open. The third runs XdgDesktop against two fake
 * programs in a temporary folder that is the whole PATH, so no installed tool can answer.
 */
#include "yolt/platform/shell.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "yolt/platform/testing/fake_desktop.hpp"
#include "yolt/platform/testing/fake_program.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::platform {
namespace {

TEST(Shell, OnlyKnownKindsOfTargetMayBeOpened) {
  TempFolder dir;
  const Path file = dir.path() / "Call notes.md";
  ASSERT_TRUE(write_whole_file(file, "# Notes"));
  // What the desktop opener would run: an executable script, a desktop
  // entry, and links to them under harmless names.
  const Path script = dir.path() / "notes.md";
  // The name ends in .md like the accepted notes file, so a check of the extension alone would let
  // this script through.
  ASSERT_TRUE(write_whole_file(script, "#!/bin/sh\necho ran\n"));
  std::filesystem::permissions(script, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  // The capital D matters: a case-sensitive comparison with ".desktop" would miss this entry.
  const Path entry = dir.path() / "Notes.Desktop";
  ASSERT_TRUE(write_whole_file(entry, "[Desktop Entry]\nType=Application\nExec=sh -c 'echo ran'\n"));
  std::filesystem::create_symlink(entry, dir.path() / "link-to-entry.md");
  std::filesystem::create_symlink(script, dir.path() / "link-to-script.md");
  // The reverse of the links above: the target is harmless and accepted by itself, but the link's
  // own name ends in .desktop. Both the name given and the file it leads to have to pass.
  std::filesystem::create_symlink(file, dir.path() / "link.desktop");
  std::filesystem::create_symlink(file, dir.path() / "link-to-notes.md");
  // A fifo exists and has no suspicious extension, but it is neither a regular file nor a folder.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string target;
    bool openable;
  };
  const std::vector<Case> cases = {
      {"https://example.org/a?b=c#d", true},
      {"HTTP://example.org", true},
      {"mailto:ada@example.org", true},
      {"tg://resolve?domain=ada_lovelace&text=Hello%20there", true},
      {"ms-settings:privacy-microphone", true},
      {file.string(), true},
      {dir.path().string(), true},
      {(dir.path() / "missing.md").string(), false},
      {(dir.path() / "link-to-notes.md").string(), true},
      {script.string(), false},
      {entry.string(), false},
      {(dir.path() / "link-to-entry.md").string(), false},
      {(dir.path() / "link-to-script.md").string(), false},
      {(dir.path() / "link.desktop").string(), false},
      {(dir.path() / "fifo").string(), false},
      {"/dev/null", false},
      {"relative/path.md", false},
      {"https:example.org", false},
      {"https://", false},
      {"https:///path", false},
      {"https://example.org/a b", false},
      {"https://example.org/\nnext", false},
      {"mailto:", false},
      {"tg://msg?text=x", false},
      {"ms-settings:network", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"smb://server/share", false},
      {"--help", false},
      {"", false},
  };
  FakeDesktop desktop;
  for (const auto& c : cases) {
    EXPECT_EQ(is_openable_target(c.target), c.openable) << c.target;
    // Emptied for each case so that the size below counts this target alone: 1 when it was passed
    // on, 0 when it was refused first.
    desktop.opened.clear();
    EXPECT_EQ(desktop.shell_open(c.target), c.openable) << c.target;
    EXPECT_EQ(desktop.opened.size(), c.openable ? 1u : 0u) << c.target;
  }
  // An accepted target still gives false here, so the result of shell_open covers a failed start
  // as well as a refusal.
  desktop.opens = false;  // the handler could not be started
  EXPECT_FALSE(desktop.shell_open("https://example.org"));
}

TEST(Shell, SchemeHandlers) {
  FakeDesktop desktop;
  desktop.schemes = {"mailto", "tg"};
  struct Case {
    std::string link;
    bool handled;
  };
  // http and https count as handled although desktop.schemes does not list them, and case is
  // ignored. The last three have no valid scheme: an empty one, one that starts with a digit and
  // one with a space in it.
  const std::vector<Case> cases = {
      {"HTTPS://example.org", true},
      {"http:", true},
      {"mailto:a@b.c", true},
      {"TG://resolve?domain=x", true},
      {"whatsapp://send", false},
      {"no colon here", false},
      {":empty", false},
      {"1tg:x", false},
      {"t g:x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop.scheme_has_handler(c.link), c.handled) << c.link;
}

TEST(Shell, XdgToolsGetTheTargetAsOneArgument) {
  TempFolder dir;
  FakeProgram mime(dir.path(), "xdg-mime");
  FakeProgram open(dir.path(), "xdg-open");
  MapEnvironment env{{"PATH", dir.path().string()}};
  XdgDesktop desktop(env);

  mime.answer(FakeAnswer().prints("mail-client.desktop\n"));
  EXPECT_TRUE(desktop.scheme_has_handler("mailto:ada@example.org"));
  // The tool succeeds but prints a blank line, which names no handler.
  mime.answer(FakeAnswer().prints("\n"));
  EXPECT_FALSE(desktop.scheme_has_handler("tg://resolve?domain=x"));
  // A name is printed but the exit status is 1, so the output must not be believed.
  mime.answer(FakeAnswer().prints("x.desktop").exits(1));
  EXPECT_FALSE(desktop.scheme_has_handler("Zoommtg:join"));
  EXPECT_TRUE(desktop.scheme_has_handler("https://example.org"));  // not asked
  const auto asked = mime.runs();
  // Four questions but three runs, because the https one is answered without starting the tool.
  // That makes asked[2] the Zoommtg query, whose scheme arrives in lower case.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].args, (std::vector<std::string>{"query", "default", "x-scheme-handler/mailto"}));
  EXPECT_EQ(asked[2].args.back(), "x-scheme-handler/zoommtg");

  // Full of characters a shell would act on: a command substitution, a semicolon and both quotes.
  // It must arrive unchanged as a single argument, which would fail if the command line went
  // through a shell.
  const std::string link = "https://example.org/?q=$(touch%20x);'\"";
  ASSERT_TRUE(desktop.shell_open(link));
  // shell_open can return before the started program has recorded its run, so the test polls. The
  // arguments are checked too, so that a run seen without them is not taken as complete.
  auto recorded = [&] { return !open.runs().empty() && !open.runs()[0].args.empty(); };
  for (int i = 0; i < 100000 && !recorded(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(open.runs().size(), 1u);
  EXPECT_EQ(open.runs()[0].args, std::vector<std::string>{link});
  EXPECT_FALSE(desktop.shell_open("javascript:alert(1)"));

  // This folder was never made, so neither tool can be found. Even an https link then fails to
  // open.
  MapEnvironment nowhere{{"PATH", (dir.path() / "none").string()}};
  XdgDesktop without(nowhere);
  EXPECT_FALSE(without.scheme_has_handler("mailto:ada@example.org"));
  EXPECT_FALSE(without.shell_open("https://example.org"));
}

}  // namespace
}  // namespace yolt::platform
