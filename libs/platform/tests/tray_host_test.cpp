/*
 * Checks that a numbered message posted to the tray host's window reaches it, and that posting
 * returns false when no such window is listening. Sender and receiver meet through a shared
 * folder: both are given the same temporary path, and a window is a datagram socket file in it.
 * One test uses a recorder that needs no folder, and the last pins the bytes of a message.
 */
#include "yolt/platform/tray_host.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "yolt/platform/testing/fake_tray_host.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::platform {
namespace {

TEST(TrayHost, ARunningEngineReceivesEachMessageInOrder) {
  TempFolder dir;
  FakeTrayHost engine(dir.path());
  SessionMessageWindows windows(dir.path());
  // Number n arrives as message 0x8000 + n with both parameters zero, so 5 becomes 0x8005. The
  // unsorted order 5, 6, 3, 7 would expose any reordering.
  for (std::uint32_t n : {5u, 6u, 3u, 7u}) EXPECT_TRUE(post_to_tray_host(windows, n));
  EXPECT_EQ(engine.take_messages(),
            (std::vector<WindowMessage>{{0x8005, 0, 0}, {0x8006, 0, 0}, {0x8003, 0, 0}, {0x8007, 0, 0}}));
  // The first take drained the queue.
  EXPECT_TRUE(engine.take_messages().empty());

  // All 64 bits set and a negative value show that neither parameter is narrowed or loses its sign
  // on the way.
  const WindowMessage odd{0xC123, 0xFFFFFFFFFFFFFFFFull, -2};
  EXPECT_TRUE(windows.post(tray_host_class, odd));
  EXPECT_EQ(engine.take_messages(), std::vector<WindowMessage>{odd});
}

TEST(TrayHost, NothingIsPostedWithoutAWindowOfThatClass) {
  TempFolder dir;
  SessionMessageWindows windows(dir.path());
  EXPECT_FALSE(post_to_tray_host(windows, 5));  // no engine at all

  FakeTrayHost other(dir.path(), "SomeOtherWindow");
  EXPECT_FALSE(post_to_tray_host(windows, 5));
  EXPECT_TRUE(other.take_messages().empty());

  // An engine that died left its socket file behind.
  const std::string path = message_window_path(dir.path(), tray_host_class).string();
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // Bind creates the socket file and close leaves it there, so the path exists with nobody
  // receiving.
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  EXPECT_TRUE(path_exists(path));
  EXPECT_FALSE(post_to_tray_host(windows, 5));

  // An empty folder path offers no window, and below, a class name holding a path separator is
  // refused.
  EXPECT_FALSE(post_to_tray_host(*std::make_unique<SessionMessageWindows>(Path()), 5));
  EXPECT_FALSE(windows.post("../YoltTrayHost", {0x8005, 0, 0}));
}

TEST(TrayHost, TheRecordingFakeKeepsWhatReachedAWindow) {
  RecordingMessageWindows windows;
  EXPECT_FALSE(post_to_tray_host(windows, 5));
  windows.add_window(std::string(tray_host_class));
  EXPECT_TRUE(post_to_tray_host(windows, 6));
  windows.remove_window(tray_host_class);
  EXPECT_FALSE(post_to_tray_host(windows, 7));
  // Only 6 was posted while the window existed, and its record outlives the window's removal.
  EXPECT_EQ(windows.posted(), (std::vector<RecordingMessageWindows::Posted>{{"YoltTrayHost", {0x8006, 0, 0}}}));
}

TEST(TrayHost, MessagesTravelAsTwentyLittleEndianBytes) {
  const std::string bytes = encode_window_message({0x8005, 1, -1});
  ASSERT_EQ(bytes.size(), window_message_bytes);
  // The explicit length 6 keeps the embedded zeros: 0x8005 fills four bytes as 05 80 00 00, then
  // the second field starts with 01 00.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x05\x80\x00\x00\x01\x00", 6));
  EXPECT_EQ(bytes.substr(12), std::string(8, '\xFF'));
  // Nineteen bytes are one short of a message, so nothing is decoded.
  EXPECT_FALSE(decode_window_message(bytes.substr(1)));
}

}  // namespace
}  // namespace yolt::platform
